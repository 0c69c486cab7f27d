// DC filter cost per sample (mono) and per frame (stereo) at a block of 128.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/synth_units/bench_support.h"
#include "synth/units/dc_filter.h"

namespace {

constexpr int kBlock = 128;

// The same fixed seed feeds both benchmarks' fill_noise calls.
constexpr std::uint32_t kNoiseSeed = 0x68E31DA4u;

void BM_DcMono(benchmark::State& state) {
    DcFilter dc{};
    float in[kBlock], out[kBlock];
    fill_noise(in, kBlock, kNoiseSeed);
    // The input is filled once, before the loop, so each timed iteration holds only the render
    // call; DoNotOptimize keeps the output from being dropped.
    for (auto _ : state) {
        dc_render_mono(dc, in, out, kBlock, synth_rate(44100));
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns_per_sample", kBlock);
}
BENCHMARK(BM_DcMono);

void BM_DcStereo(benchmark::State& state) {
    DcFilter dc{};
    // The stereo buffers hold kBlock frames of two samples each (256 floats), while the render and
    // the counter count frames (128).
    float in[2 * kBlock], out[2 * kBlock];
    fill_noise(in, 2 * kBlock, kNoiseSeed);
    for (auto _ : state) {
        dc_render_stereo(dc, in, out, kBlock, synth_rate(44100));
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns_per_frame", kBlock);
}
BENCHMARK(BM_DcStereo);

}  // namespace
