// The sound stream's conversion of the synthesizer's float frames into the
// 16-bit samples of the ring, on its own so that tools writing audio files
// convert exactly as the game does without linking the stream.
#pragma once

#include <cstdint>

constexpr std::int32_t STREAM_CLAMP = 32600;
constexpr float STREAM_DEFAULT_SCALE = 32768.0f;
// The game plays its music at this gain (output scale 0.2 x 32768); the song
// tools use it too so that what they render is what the game sounds like.
constexpr float STREAM_GAME_GAIN = 0.2f;

// Converts bytes / 2 floats from src into 16-bit samples at dst: multiplied by
// scale, rounded to nearest with halves to even, clamped to +-32600. A NaN
// becomes 0. Returns the float after the last one read.
const float* convert_samples(std::int16_t* dst, std::uint32_t bytes, const float* src, float scale);
