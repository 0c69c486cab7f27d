// The music module of the browser build (a WASI reactor inside an
// AudioWorklet): the song player on the embedded song, rendering a quantum
// at a time at the context's rate, at the game's stream gain and clamped to
// the native sound stream's 16-bit conversion clamps.
#include <algorithm>
#include <cstdint>

#include "audio/convert_samples.h"
#include "music/embedded_song.h"
#include "music/player.h"

#define VAULTED_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

constexpr std::uint32_t kMillisecondsPerSecond = 1000;
constexpr std::uint32_t kMaxFrames = 128;  // one Web Audio render quantum

SongPlayer g_player;  // a few megabytes: static, never on the stack
float g_buffer[2 * kMaxFrames];
float g_left[kMaxFrames];
float g_right[kMaxFrames];

// The stream's gain and its clamp at +-32600 of 32768; a NaN becomes silence.
float to_output(float sample) {
    constexpr float kLimit = static_cast<float>(STREAM_CLAMP) / STREAM_DEFAULT_SCALE;
    const float v = sample * STREAM_GAME_GAIN;
    if (!(v == v)) return 0.0f;
    return std::clamp(v, -kLimit, kLimit);
}

}  // namespace

// Opens the player at the context's rate and plays from 0; returns the
// SongError (0 on success).
VAULTED_EXPORT(music_open) int music_open(std::uint32_t sample_rate) {
    g_player.time_unit = kMillisecondsPerSecond;
    const SongError error = player_open(&g_player, embedded_song, embedded_song_size, sample_rate);
    if (error != SongError{}) return static_cast<int>(error);
    player_play(&g_player, 0);
    return 0;
}

// The game's restart at each whole minute.
VAULTED_EXPORT(music_restart) void music_restart() {
    player_stop(&g_player, 0);
    player_play(&g_player, 0);
}

// Renders frames (at most 128) into the two planes music_left and music_right.
VAULTED_EXPORT(music_render) void music_render(std::uint32_t frames) {
    frames = std::min(frames, kMaxFrames);
    render_callback(&g_player, g_buffer, frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        g_left[i] = to_output(g_buffer[2 * i]);
        g_right[i] = to_output(g_buffer[2 * i + 1]);
    }
}

VAULTED_EXPORT(music_left) float* music_left() {
    return g_left;
}

VAULTED_EXPORT(music_right) float* music_right() {
    return g_right;
}
