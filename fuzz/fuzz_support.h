// Shared by the fuzz targets: the sample rates every input is rendered at, and
// the check that rendered audio is finite and bounded.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "synth/units/numeric.h"

// Every input renders once at a low and once at a high rate; the input picks
// which of each.
constexpr std::uint32_t kFuzzLowRates[4] = {8000, 11025, 22050, 32000};
constexpr std::uint32_t kFuzzHighRates[4] = {44100, 48000, 96000,
                                             std::uint32_t(SYNTH_MAX_SAMPLE_RATE)};  // the highest

// No sound the synthesizer makes from valid records comes near this; a
// runaway recursion passes it long before it reaches infinity.
constexpr float kFuzzPeakLimit = 1000.0f;

// Aborts (a finding) when a sample is NaN, infinite or beyond the limit.
inline void fuzz_check_audio(const float* samples, std::size_t count, const char* where) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        if (!std::isfinite(v) || std::fabs(v) > kFuzzPeakLimit) {
            std::fprintf(stderr, "%s: sample %zu is %g\n", where, i, static_cast<double>(v));
            std::abort();
        }
    }
}

// Reads the input front to back; past the end every read gives 0.
struct FuzzReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::uint32_t u16() {
        const std::uint32_t lo = byte();
        return lo | std::uint32_t(byte()) << 8;
    }
    std::size_t left() const { return pos < size ? size - pos : 0; }
    const std::uint8_t* here() const { return data + (pos < size ? pos : size); }
};
