#include "audio/sound_stream.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace {

constexpr std::uint32_t SAMPLE_FRAMES = STREAM_RING_BYTES / 4;

// An auto-reset event: stream_wake signals it, the render thread's wait
// consumes it.
struct WakeEvent {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

struct StreamState {
    AudioRing* ring;  // null while the device is gone; changed only under the lock
    void* window;     // for opening a device again
    RenderCallback callback;
    void* context;
    std::atomic<float> output_scale;
    std::atomic<std::uint32_t> stop_request;
    std::uint32_t play_cursor;         // last cursor read by the thread, bytes
    std::uint32_t serviced_position;   // refilled up to here; multiple of 32
    std::uint32_t query_cursor;        // cursor read by stream_play_position
    std::int32_t total_bytes;          // bytes asked of the callback, minus one ring
    std::int32_t last_position;        // last result of stream_play_position
    float samples[SAMPLE_FRAMES * 2];  // callback output, stereo
};

StreamState g_state;
std::thread g_thread;
WakeEvent g_wake;
std::recursive_mutex g_lock;
std::atomic<bool> g_lock_active{false};  // the lock guards a running stream
thread_local int t_held = 0;             // stream_lock depth taken by this thread

void zero_state() {
    g_state.ring = nullptr;
    g_state.window = nullptr;
    g_state.callback = nullptr;
    g_state.context = nullptr;
    g_state.output_scale.store(0.0f, std::memory_order_relaxed);
    g_state.stop_request.store(0, std::memory_order_relaxed);
    g_state.play_cursor = 0;
    g_state.serviced_position = 0;
    g_state.query_cursor = 0;
    g_state.total_bytes = 0;
    g_state.last_position = 0;
    std::memset(g_state.samples, 0, sizeof g_state.samples);
}

void wait_for_wake() {
    std::unique_lock<std::mutex> guard(g_wake.mutex);
    g_wake.cv.wait_for(guard, std::chrono::milliseconds(STREAM_WAKE_MS),
                       [] { return g_wake.signalled; });
    g_wake.signalled = false;
}

// Reads the play cursor, restoring a lost ring until the query answers; any
// other failure keeps the previous cursor and returns false.
bool read_play_cursor() {
    for (;;) {
        std::uint32_t cursor = 0;
        const AudioStatus status = audio_ring_play_cursor(g_state.ring, &cursor);
        if (status == AudioStatus::lost) {
            if (audio_ring_restore(g_state.ring) == AudioStatus::ok) continue;
            return false;  // a ring that cannot be restored is tried again next wake
        }
        if (status == AudioStatus::ok) g_state.play_cursor = cursor;
        return status == AudioStatus::ok;
    }
}

// One wake of the render thread: refill the part of the ring the play cursor
// has left since the last service. Runs with the stream's lock held. False
// when the ring failed to answer (the cursor, a restore or the lock).
bool service_ring() {
    void* region1 = nullptr;
    void* region2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    for (;;) {
        if (!read_play_cursor()) return false;
        const std::uint32_t position = g_state.play_cursor & ~(STREAM_CURSOR_GRANULE - 1);
        if (position == g_state.serviced_position) return true;
        std::uint32_t span = position - g_state.serviced_position;
        if (position < g_state.serviced_position) span += STREAM_RING_BYTES;
        // Wraps like the signed 32-bit count it is; it only feeds the estimate.
        g_state.total_bytes =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(g_state.total_bytes) + span);
        const std::uint32_t from = g_state.serviced_position;
        g_state.serviced_position = position;
        const AudioStatus status =
            audio_ring_lock(g_state.ring, from, span, &region1, &bytes1, &region2, &bytes2);
        if (status == AudioStatus::lost) {
            // That span stays as it was; it is counted all the same.
            region1 = region2 = nullptr;
            if (audio_ring_restore(g_state.ring) == AudioStatus::ok) continue;
            return false;
        }
        if (status != AudioStatus::ok) region1 = region2 = nullptr;
        g_state.callback(g_state.context, g_state.samples, span / 4);
        const float scale = g_state.output_scale.load(std::memory_order_relaxed);
        const float* next = g_state.samples;
        if (region1)
            next = convert_samples(static_cast<std::int16_t*>(region1), bytes1, next, scale);
        if (region2) convert_samples(static_cast<std::int16_t*>(region2), bytes2, next, scale);
        if (status == AudioStatus::ok) {
            audio_ring_unlock(g_state.ring, region1, bytes1, region2, bytes2);
        }
        return status == AudioStatus::ok;
    }
}

// Clears the whole ring so playback starts with one ring of silence.
bool clear_ring(AudioRing* ring) {
    void* region1 = nullptr;
    void* region2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    if (audio_ring_lock(ring, 0, STREAM_RING_BYTES, &region1, &bytes1, &region2, &bytes2) !=
        AudioStatus::ok) {
        return false;
    }
    if (region1) std::memset(region1, 0, bytes1);
    if (region2) std::memset(region2, 0, bytes2);
    return audio_ring_unlock(ring, region1, bytes1, region2, bytes2) == AudioStatus::ok;
}

// Gives up a ring that keeps failing: detached under the lock, released
// outside it, since a vanished device can be slow to close.
void drop_ring() {
    AudioRing* ring = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        ring = g_state.ring;
        g_state.ring = nullptr;
    }
    audio_ring_destroy(ring);
}

// Opens the default device again, outside the lock (opening can take long),
// and installs it under the lock. The new ring starts with a ring of silence
// and the callback's output continues where it stopped: the song goes on
// from where the old device fell silent.
void reopen_ring() {
    AudioRing* ring = audio_ring_create(STREAM_RING_BYTES, g_state.window);
    if (!ring) return;
    if (!clear_ring(ring) || audio_ring_play(ring) != AudioStatus::ok) {
        audio_ring_destroy(ring);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_state.ring = ring;
    g_state.play_cursor = 0;
    g_state.serviced_position = 0;
    // The new ring's silence delays everything after it by one ring.
    g_state.total_bytes = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(g_state.total_bytes) - STREAM_RING_BYTES);
}

// Every wake services the ring. A ring that has failed on every wake for
// STREAM_GIVE_UP_MS is dropped; while there is none, a device is tried at the
// next wake and then every STREAM_REOPEN_MS. The lock is only ever held for
// one service, so the main thread never waits longer than that.
void render_thread() {
    platform_thread_priority_highest();
    bool failing = false;
    std::uint32_t failing_since = 0;
    bool reopen_tried = false;
    std::uint32_t reopen_tried_at = 0;
    while (g_state.stop_request.load(std::memory_order_relaxed) == 0) {
        wait_for_wake();
        const std::uint32_t now = platform_millis();
        if (g_state.ring) {
            bool ok = false;
            {
                std::lock_guard<std::recursive_mutex> guard(g_lock);
                ok = service_ring();
            }
            if (ok) {
                failing = false;
            } else if (!failing) {
                failing = true;
                failing_since = now;
            } else if (now - failing_since >= STREAM_GIVE_UP_MS) {
                drop_ring();
                failing = false;
                reopen_tried = false;
            }
        } else if (!reopen_tried || now - reopen_tried_at >= STREAM_REOPEN_MS) {
            reopen_tried = true;
            reopen_tried_at = now;
            reopen_ring();
        }
    }
}

}  // namespace

bool stream_start(RenderCallback callback, void* context, void* window) {
    zero_state();
    g_state.callback = callback;
    g_state.context = context;
    g_state.window = window;
    g_state.ring = audio_ring_create(STREAM_RING_BYTES, window);
    if (!g_state.ring || !clear_ring(g_state.ring)) {
        stream_stop();
        return false;
    }
    g_state.total_bytes = -static_cast<std::int32_t>(STREAM_RING_BYTES);
    g_state.last_position = -static_cast<std::int32_t>(STREAM_RING_BYTES);
    {
        std::lock_guard<std::mutex> guard(g_wake.mutex);
        g_wake.signalled = false;
    }
    g_lock_active.store(true);
    if (audio_ring_play(g_state.ring) != AudioStatus::ok) {
        stream_stop();
        return false;
    }
    g_state.output_scale.store(STREAM_DEFAULT_SCALE, std::memory_order_relaxed);
    g_thread = std::thread(render_thread);
    return true;
}

void stream_stop() {
    g_state.stop_request.store(1, std::memory_order_relaxed);
    // The thread notices the request within one wait plus one service. Nothing
    // it uses is released before it has ended, however long that takes.
    if (g_thread.joinable()) g_thread.join();
    g_lock_active.store(false);
    if (g_state.ring) {
        audio_ring_destroy(g_state.ring);
        g_state.ring = nullptr;
    }
}

void stream_set_volume(float gain) {
    g_state.output_scale.store(gain * STREAM_DEFAULT_SCALE, std::memory_order_relaxed);
}

std::int32_t stream_play_position() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (g_state.ring) {
        std::uint32_t cursor = 0;
        if (audio_ring_play_cursor(g_state.ring, &cursor) == AudioStatus::ok) {
            g_state.query_cursor = cursor;
        }
    }
    std::uint32_t delta = g_state.query_cursor - g_state.serviced_position;
    if (g_state.query_cursor < g_state.serviced_position) delta += STREAM_RING_BYTES;
    std::int32_t result = g_state.last_position;
    if (delta < STREAM_POSITION_LIMIT) {
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_state.total_bytes) + delta);
    }
    g_state.last_position = result;
    return result;
}

void stream_wake() {
    {
        std::lock_guard<std::mutex> guard(g_wake.mutex);
        g_wake.signalled = true;
    }
    g_wake.cv.notify_one();
}

void stream_lock() {
    if (!g_lock_active.load()) return;
    g_lock.lock();
    ++t_held;
}

void stream_unlock() {
    if (t_held == 0) return;
    --t_held;
    g_lock.unlock();
}
