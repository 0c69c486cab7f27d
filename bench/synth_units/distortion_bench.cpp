// Distortion cost per sample (mono) and per frame (stereo) for each of the
// sixteen modes at a block of 128.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "synth/units/distortion.h"

namespace {

constexpr int kBlock = 128;

void fill_noise(float* buf, int n) {
    uint32_t s = 0x7F4A7C15u;
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        buf[i] = static_cast<float>(static_cast<int32_t>(s)) * (0.5f / 2147483648.0f);
    }
}

// Nanoseconds per sample (mono) or per frame (stereo).
void per_item(benchmark::State& state, const char* name) {
    state.counters[name] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

Distortion make(benchmark::State& state) {
    Distortion dist{};
    dist_reset(dist);
    const float params[4] = {static_cast<float>(state.range(0)), 60.0f, 70.0f, 50.0f};
    dist_setup(dist, params);
    return dist;
}

// The in-place units are fed a fresh copy of the same noise every block.
void BM_DistortionMono(benchmark::State& state) {
    Distortion dist = make(state);
    float noise[kBlock], buf[kBlock];
    fill_noise(noise, kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) buf[i] = noise[i];
        dist_render_mono(dist, buf, kBlock);
        benchmark::DoNotOptimize(buf);
    }
    per_item(state, "ns_per_sample");
}
BENCHMARK(BM_DistortionMono)->ArgName("mode")->DenseRange(0, 15);

void BM_DistortionStereo(benchmark::State& state) {
    Distortion dist = make(state);
    float noise[2 * kBlock], buf[2 * kBlock];
    fill_noise(noise, 2 * kBlock);
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlock; ++i) buf[i] = noise[i];
        dist_render_stereo(dist, buf, kBlock);
        benchmark::DoNotOptimize(buf);
    }
    per_item(state, "ns_per_frame");
}
BENCHMARK(BM_DistortionStereo)->ArgName("mode")->DenseRange(0, 15);

}  // namespace
