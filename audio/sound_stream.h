// The sound stream: a render thread that keeps the platform's 64 KiB audio
// ring (16-bit stereo, 44100 Hz) filled from a float callback, one ring ahead
// of what is being heard. One stream per process.
#pragma once

#include <cstdint>

#include "audio/convert_samples.h"

// Fills frames x 2 interleaved floats (left, right); full scale is +-1.0 at
// gain 1. Called on the render thread with the stream's lock held; it must not
// call stream_stop.
using RenderCallback = void (*)(void* context, float* buffer, std::uint32_t frames);

constexpr std::uint32_t STREAM_RING_BYTES = 65536;  // 16384 frames, about 371.5 ms
constexpr std::uint32_t STREAM_WAKE_MS = 21;
constexpr std::uint32_t STREAM_CURSOR_GRANULE = 32;     // bytes (8 frames)
constexpr std::uint32_t STREAM_POSITION_LIMIT = 16384;  // bytes: a quarter ring
// A ring whose device has failed on every wake for this long (platform clock;
// less than the ring's 371 ms, so it never replays a whole ring of old sound)
// is given up. A device is then opened at the next wake and again every
// STREAM_REOPEN_MS until one works. The song waits meanwhile.
constexpr std::uint32_t STREAM_GIVE_UP_MS = 250;
constexpr std::uint32_t STREAM_REOPEN_MS = 1000;

// Creates the ring, clears it, starts playback and the render thread. False
// (with nothing left behind) when no usable sound device exists. A device
// that goes away later leaves the stream running silent until one returns.
bool stream_start(RenderCallback callback, void* context, void* window);

// Ends the render thread, waiting for it however long it takes, then releases
// the ring. Safe when never started or after a failed start.
void stream_stop();

// Output scale = gain x 32768.
void stream_set_volume(float gain);

// Bytes of callback output heard so far (divide by 4 for frames); negative
// during the first ring of silence.
std::int32_t stream_play_position();

// Makes the render thread refill now instead of at the end of its wait.
void stream_wake();

// Keeps the render thread (and so the callback) out while the caller changes
// what the callback reads. Recursive. Both do nothing while no stream runs.
void stream_lock();
void stream_unlock();
