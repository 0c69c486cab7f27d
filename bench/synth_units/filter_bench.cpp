// Filter cost per sample at a block of 128, for each mode (0 is a copy).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/synth_units/bench_support.h"
#include "synth/units/filter.h"

namespace {

constexpr int kBlock = 128;

constexpr std::uint32_t kNoiseSeed = 0x2545F491u;

void per_sample(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_Filter(benchmark::State& state) {
    Filter filter{};
    filter_reset(filter);
    const float params[3] = {static_cast<float>(state.range(0)), 80.0f, 90.0f};
    filter_setup(filter, params);
    float in[kBlock], out[kBlock];
    fill_noise(in, kBlock, kNoiseSeed);
    for (auto _ : state) {
        filter_render(filter, in, out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    per_sample(state);
}
BENCHMARK(BM_Filter)->ArgName("mode")->DenseRange(0, 7);

}  // namespace
