// Compressor cost per frame at a block of 128 for each detector mode (peak
// and RMS, linked and per side) and off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/synth_units/bench_support.h"
#include "synth/units/compressor.h"

namespace {

constexpr int kBlock = 128;

constexpr std::uint32_t kNoiseSeed = 0x85EBCA6Bu;

// Arguments: the mode and stereo parameters (1/2 peak/RMS, 0/1 linked/per
// side; mode 0 is off).
void BM_Compressor(benchmark::State& state) {
    auto comp = std::make_unique<Compressor>();
    comp_init(*comp);
    const float params[9] = {static_cast<float>(state.range(0)),
                             static_cast<float>(state.range(1)),
                             0,
                             20,
                             50,
                             90,
                             20,
                             60,
                             64};
    comp_setup(*comp, params);
    float noise[2 * kBlock], buf[2 * kBlock], levels[2 * kBlock];
    fill_noise(noise, 2 * kBlock, kNoiseSeed);
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlock; ++i) buf[i] = noise[i];
        comp_render(*comp, buf, kBlock, levels);
        benchmark::DoNotOptimize(buf);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Compressor)
    ->ArgNames({"mode", "stereo"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1});

}  // namespace
