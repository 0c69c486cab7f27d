// A minimal WAV file writer: 16-bit PCM or 32-bit float, stereo, written as
// the samples come and finished by filling in the sizes.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavWriter {
    std::FILE* file;
    std::uint32_t sample_rate;
    bool is_float;         // 32-bit IEEE float samples; otherwise 16-bit PCM
    std::uint64_t frames;  // stereo frames written so far
};

// Creates the file and writes a header with placeholder sizes.
bool wav_open(WavWriter* wav, const char* path, std::uint32_t sample_rate, bool is_float);

// Appends interleaved stereo frames in the writer's format.
bool wav_write_pcm16(WavWriter* wav, const std::int16_t* samples, std::uint32_t frames);
bool wav_write_float(WavWriter* wav, const float* samples, std::uint32_t frames);

// Fills in the sizes and closes the file; false on any write error.
bool wav_close(WavWriter* wav);
