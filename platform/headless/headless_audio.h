// Controls of the headless audio ring: a ring in memory whose play cursor only
// moves when a test moves it, with counters of every call and injectable
// "buffer lost" failures.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct HeadlessAudioStats {
    std::uint32_t create_calls;  // audio_ring_create calls, whatever their outcome
    std::uint32_t creates;
    std::uint32_t plays;
    std::uint32_t cursor_queries;
    std::uint32_t locks;  // successful locks
    std::uint32_t unlocks;
    std::uint32_t restores;
    std::uint32_t lost_reports;    // calls answered with AudioStatus::lost
    std::uint32_t failed_reports;  // calls answered with AudioStatus::failed while failing
    std::uint32_t destroys;        // rings released
};

// A fresh device: available, ring not created, counters zero.
void headless_audio_reset();

// While false, audio_ring_create fails (no usable device).
void headless_audio_set_available(bool available);

// Moves the play cursor (bytes, taken modulo the ring size).
void headless_audio_set_cursor(std::uint32_t cursor);

// The next play-cursor query, or the next lock, reports a lost buffer; every
// call then reports lost until audio_ring_restore.
void headless_audio_lose_at_next_cursor_query();
void headless_audio_lose_at_next_lock();

// While true, every call on the ring answers AudioStatus::failed (a device
// that has gone away); false lets the same ring answer again.
void headless_audio_set_failing(bool failing);

// While true, audio_ring_create waits (without holding any of this backend's
// locks) until it is set false: a device that is slow to open.
void headless_audio_hold_create(bool hold);

// True while an audio_ring_create is waiting for the hold to end.
bool headless_audio_create_waiting();

HeadlessAudioStats headless_audio_stats();

// The ring's bytes as 16-bit samples (size in bytes in *bytes), or null while
// no ring exists. Read it while the stream's lock is held.
const std::int16_t* headless_audio_ring(std::uint32_t* bytes);

// The span of the most recent successful lock.
void headless_audio_last_lock(std::uint32_t* offset, std::uint32_t* bytes);
