// Distortion cost per sample (mono) and per frame (stereo) for each of the
// sixteen modes at a block of 128.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/synth_units/bench_support.h"
#include "synth/units/distortion.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kBlock = 128;

constexpr std::uint32_t kNoiseSeed = 0x7F4A7C15u;

Distortion make(benchmark::State& state) {
    Distortion dist{};
    dist_reset(dist);
    const float params[4] = {static_cast<float>(state.range(0)), 60.0f, 70.0f, 50.0f};
    dist_setup(dist, params_from<DistParams>(params), synth_rate(44100));
    return dist;
}

// The in-place units are fed a fresh copy of the same noise every block.
void BM_DistortionMono(benchmark::State& state) {
    Distortion dist = make(state);
    float noise[kBlock], buf[kBlock];
    fill_noise(noise, kBlock, kNoiseSeed);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) buf[i] = noise[i];
        dist_render_mono(dist, buf, kBlock);
        benchmark::DoNotOptimize(buf);
    }
    per_item(state, "ns_per_sample", kBlock);
}
BENCHMARK(BM_DistortionMono)->ArgName("mode")->DenseRange(0, 15);

void BM_DistortionStereo(benchmark::State& state) {
    Distortion dist = make(state);
    float noise[2 * kBlock], buf[2 * kBlock];
    fill_noise(noise, 2 * kBlock, kNoiseSeed);
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlock; ++i) buf[i] = noise[i];
        dist_render_stereo(dist, buf, kBlock);
        benchmark::DoNotOptimize(buf);
    }
    per_item(state, "ns_per_frame", kBlock);
}
BENCHMARK(BM_DistortionStereo)->ArgName("mode")->DenseRange(0, 15);

// The fast path's form of the memoryless shapes (the overdrive vectorised).
void BM_DistortionMonoFast(benchmark::State& state) {
    Distortion dist = make(state);
    float noise[kBlock], buf[kBlock];
    fill_noise(noise, kBlock, kNoiseSeed);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) buf[i] = noise[i];
        dist_render_mono_fast(dist, buf, kBlock);
        benchmark::DoNotOptimize(buf);
    }
    per_item(state, "ns_per_sample", kBlock);
}
BENCHMARK(BM_DistortionMonoFast)->ArgName("mode")->DenseRange(1, 3);

}  // namespace
