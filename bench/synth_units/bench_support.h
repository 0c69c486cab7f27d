// Input and counters shared by the unit benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Fills n samples with noise in [-0.5, 0.5) from a linear congruential
// generator started at seed (each benchmark file keeps its own seed).
inline void fill_noise(float* buf, int n, std::uint32_t seed) {
    std::uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        buf[i] = static_cast<float>(static_cast<std::int32_t>(s)) * (0.5f / 2147483648.0f);
    }
}

// Reports the time per item (sample or frame) of an iteration over `items`,
// in nanoseconds, under the given counter name.
inline void per_item(benchmark::State& state, const char* name, int items) {
    state.counters[name] = benchmark::Counter(
        items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
