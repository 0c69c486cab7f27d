// DC filter cost per sample (mono) and per frame (stereo) at a block of 128.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "synth/units/dc_filter.h"

namespace {

constexpr int kBlock = 128;

void fill_noise(float* buf, int n) {
    uint32_t s = 0x68E31DA4u;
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

void BM_DcMono(benchmark::State& state) {
    DcFilter dc{};
    float in[kBlock], out[kBlock];
    fill_noise(in, kBlock);
    for (auto _ : state) {
        dc_render_mono(dc, in, out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns_per_sample");
}
BENCHMARK(BM_DcMono);

void BM_DcStereo(benchmark::State& state) {
    DcFilter dc{};
    float in[2 * kBlock], out[2 * kBlock];
    fill_noise(in, 2 * kBlock);
    for (auto _ : state) {
        dc_render_stereo(dc, in, out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns_per_frame");
}
BENCHMARK(BM_DcStereo);

}  // namespace
