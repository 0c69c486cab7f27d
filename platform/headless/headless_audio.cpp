// Headless audio ring: memory only, driven by the test through headless_audio.h.
#include "platform/headless/headless_audio.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

// Only one ring exists at a time: create hands out the address of g_ring, and every ring call
// checks its argument against that address and g_exists.
struct AudioRing {
    std::vector<std::uint8_t> bytes;
    bool playing = false;
};

namespace {

std::mutex g_mutex;  // the test thread and the render thread both call in
AudioRing g_ring;
// True between a successful create and a destroy or reset; the bytes keep their size after a
// destroy.
bool g_exists = false;
bool g_available = true;
std::uint32_t g_cursor = 0;
// g_lost stays set until restore or destroy; the two lose_at flags are one-shot triggers that set
// it at the next cursor query or lock.
bool g_lost = false;
bool g_lose_at_query = false;
bool g_lose_at_lock = false;
bool g_failing = false;
// While g_hold_create is set, create blocks on g_hold_released, and g_create_waiting lets the test
// see that it is blocked.
bool g_hold_create = false;
bool g_create_waiting = false;
std::condition_variable g_hold_released;
HeadlessAudioStats g_stats{};
std::uint32_t g_last_lock_offset = 0;
std::uint32_t g_last_lock_bytes = 0;

AudioStatus report_lost() {
    ++g_stats.lost_reports;
    return AudioStatus::lost;
}

AudioStatus report_failed() {
    ++g_stats.failed_reports;
    return AudioStatus::failed;
}

}  // namespace

// Clearing the hold and notifying lets a blocked create go on; the lose_at triggers are cleared as
// well.
void headless_audio_reset() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_ring = AudioRing{};
    g_exists = false;
    g_available = true;
    g_cursor = 0;
    g_lost = g_lose_at_query = g_lose_at_lock = false;
    g_failing = g_hold_create = false;
    g_hold_released.notify_all();
    g_stats = HeadlessAudioStats{};
    g_last_lock_offset = g_last_lock_bytes = 0;
}

void headless_audio_set_available(bool available) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_available = available;
}

void headless_audio_set_cursor(std::uint32_t cursor) {
    std::lock_guard<std::mutex> guard(g_mutex);
    const auto size = static_cast<std::uint32_t>(g_ring.bytes.size());
    // Taken modulo the current byte count, so 5000 on a 4096-byte ring becomes 904; with no bytes
    // yet the value is kept as given.
    g_cursor = size ? cursor % size : cursor;
}

void headless_audio_lose_at_next_cursor_query() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_lose_at_query = true;
}

void headless_audio_lose_at_next_lock() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_lose_at_lock = true;
}

void headless_audio_set_failing(bool failing) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_failing = failing;
}

void headless_audio_hold_create(bool hold) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_hold_create = hold;
    g_hold_released.notify_all();
}

bool headless_audio_create_waiting() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_create_waiting;
}

HeadlessAudioStats headless_audio_stats() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_stats;
}

const std::int16_t* headless_audio_ring(std::uint32_t* bytes) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!g_exists) return nullptr;
    *bytes = static_cast<std::uint32_t>(g_ring.bytes.size());
    return reinterpret_cast<const std::int16_t*>(g_ring.bytes.data());
}

void headless_audio_last_lock(std::uint32_t* offset, std::uint32_t* bytes) {
    std::lock_guard<std::mutex> guard(g_mutex);
    *offset = g_last_lock_offset;
    *bytes = g_last_lock_bytes;
}

// A ring in memory has no driver to speak.
void audio_show_driver_messages(bool) {}

AudioRing* audio_ring_create(std::uint32_t bytes, void* /*window*/) {
    std::unique_lock<std::mutex> guard(g_mutex);
    // Waiting is reported only while a hold is on; otherwise the wait returns at once.
    g_create_waiting = g_hold_create;
    g_hold_released.wait(guard, [] { return !g_hold_create; });  // releases g_mutex meanwhile
    g_create_waiting = false;
    // Counted before any check, so rejected calls are included: an unavailable device, an existing
    // ring, zero bytes or a size not a multiple of four.
    ++g_stats.create_calls;
    if (!g_available || g_exists || bytes == 0 || bytes % 4 != 0) return nullptr;
    // Filled with a pattern so a test can tell whether the stream cleared it.
    g_ring.bytes.assign(bytes, 0xA5);
    g_ring.playing = false;
    g_exists = true;
    g_cursor = 0;
    ++g_stats.creates;
    return &g_ring;
}

void audio_ring_destroy(AudioRing* ring) {
    std::lock_guard<std::mutex> guard(g_mutex);
    // Ignores a foreign or already released ring; clears the lost state but leaves the lose_at
    // triggers armed.
    if (ring != &g_ring || !g_exists) return;
    g_exists = false;
    g_ring.playing = false;
    g_lost = false;
    ++g_stats.destroys;
}

AudioStatus audio_ring_play(AudioRing* ring) {
    std::lock_guard<std::mutex> guard(g_mutex);
    // A wrong or absent ring fails without counting in failed_reports; failing takes precedence
    // over lost.
    if (ring != &g_ring || !g_exists) return AudioStatus::failed;
    if (g_failing) return report_failed();
    if (g_lost) return report_lost();
    g_ring.playing = true;
    ++g_stats.plays;
    return AudioStatus::ok;
}

AudioStatus audio_ring_play_cursor(AudioRing* ring, std::uint32_t* cursor) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (ring != &g_ring || !g_exists) return AudioStatus::failed;
    ++g_stats.cursor_queries;
    if (g_failing) return report_failed();
    // An armed trigger turns into the lasting lost state on this query, which then reports lost.
    if (g_lose_at_query) {
        g_lose_at_query = false;
        g_lost = true;
    }
    if (g_lost) return report_lost();
    *cursor = g_cursor;
    return AudioStatus::ok;
}

AudioStatus audio_ring_lock(AudioRing* ring, std::uint32_t offset, std::uint32_t bytes,
                            void** region1, std::uint32_t* bytes1, void** region2,
                            std::uint32_t* bytes2) {
    // The outputs are cleared first, so every failing return leaves both regions null with zero
    // length.
    std::lock_guard<std::mutex> guard(g_mutex);
    *region1 = *region2 = nullptr;
    *bytes1 = *bytes2 = 0;
    const auto size = static_cast<std::uint32_t>(g_ring.bytes.size());
    // An offset past the end or a span larger than the whole ring fails, so a span wraps at most
    // once.
    if (ring != &g_ring || !g_exists || offset >= size || bytes > size) {
        return AudioStatus::failed;
    }
    if (g_failing) return report_failed();
    if (g_lose_at_lock) {
        g_lose_at_lock = false;
        g_lost = true;
    }
    if (g_lost) return report_lost();
    // The first region runs to the end of the ring and the rest wraps to its start: size 1000,
    // offset 900, bytes 300 gives 100 bytes at 900 and 200 bytes at 0.
    const std::uint32_t first = bytes < size - offset ? bytes : size - offset;
    *region1 = g_ring.bytes.data() + offset;
    *bytes1 = first;
    if (first < bytes) {
        *region2 = g_ring.bytes.data();
        *bytes2 = bytes - first;
    }
    ++g_stats.locks;
    g_last_lock_offset = offset;
    g_last_lock_bytes = bytes;
    return AudioStatus::ok;
}

// The regions are not checked, and a lost buffer does not stop an unlock.
AudioStatus audio_ring_unlock(AudioRing* ring, void*, std::uint32_t, void*, std::uint32_t) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (ring != &g_ring || !g_exists) return AudioStatus::failed;
    if (g_failing) return report_failed();
    ++g_stats.unlocks;
    return AudioStatus::ok;
}

AudioStatus audio_ring_restore(AudioRing* ring) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (ring != &g_ring || !g_exists) return AudioStatus::failed;
    if (g_failing) return report_failed();
    // Clears lost but not an armed trigger, and has no effect while failing.
    g_lost = false;
    ++g_stats.restores;
    return AudioStatus::ok;
}
