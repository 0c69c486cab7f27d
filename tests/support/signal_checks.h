// Test signals and checks shared by the synthesizer unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// White noise in [-1, 1) from a xorshift generator; each test file picks its
// own seed so that its sequences stay its own.
template <std::uint32_t Seed>
struct XorNoise {
    std::uint32_t state = Seed;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<std::int32_t>(state)) * (1.0f / 2147483648.0f);
    }
};

// True when no value is infinite, NaN or subnormal (read from the bits, so
// the check holds whatever the floating-point mode).
inline bool all_clean(const float* v, std::size_t n) {
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        const std::uint32_t exponent = bits & 0x7f800000u;
        bad |= static_cast<std::uint32_t>(exponent == 0x7f800000u) |
               static_cast<std::uint32_t>(exponent == 0 && (bits & 0x7fffffu) != 0);
    }
    return bad == 0;
}
