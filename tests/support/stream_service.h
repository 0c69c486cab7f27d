// Drives the sound stream's render thread over the headless ring in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "audio/sound_stream.h"
#include "platform/headless/headless_audio.h"

// Moves the cursor and waits until the render thread has serviced it.
inline void stream_service_at(std::uint32_t cursor) {
    headless_audio_set_cursor(cursor);
    const std::uint32_t before = headless_audio_stats().cursor_queries;
    stream_wake();
    while (headless_audio_stats().cursor_queries == before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stream_lock();  // the service that made that query has finished
    stream_unlock();
}
