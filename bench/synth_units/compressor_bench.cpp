// Compressor cost per frame at a block of 128 for each detector mode (peak
// and RMS, linked and per side) and off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/synth_units/bench_support.h"
#include "synth/units/compressor.h"
#include "tests/support/unit_params.h"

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
    comp_setup(*comp, params_from<CompParams>(params));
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

// Sixteen channel compressors side by side as the stress scene has them:
// linked peak detection and per-side RMS detection alternating, each on its
// own buffer; time per compressor and frame.
void BM_CompressorGroup(benchmark::State& state) {
    constexpr int kCount = 16;
    std::unique_ptr<Compressor[]> comps(new Compressor[kCount]);
    static float noise[kCount][2 * kBlock], work[kCount][2 * kBlock];
    Compressor* comp_ptr[kCount];
    float* buffers[kCount];
    for (int k = 0; k < kCount; ++k) {
        comp_init(comps[k]);
        const float params[9] = {
            static_cast<float>(1 + k % 2), static_cast<float>(k % 2), 0, 10, 50, 80, 20, 60, 64};
        comp_setup(comps[k], params_from<CompParams>(params));
        comp_ptr[k] = &comps[k];
        buffers[k] = work[k];
        fill_noise(noise[k], 2 * kBlock, kNoiseSeed + k);
    }
    for (auto _ : state) {
        for (int k = 0; k < kCount; ++k) {
            for (int i = 0; i < 2 * kBlock; ++i) work[k][i] = noise[k][i];
        }
        comp_render_group(comp_ptr, buffers, kCount, kBlock);
        benchmark::DoNotOptimize(work);
    }
    per_item(state, "ns_per_comp_frame", kCount * kBlock);
}
BENCHMARK(BM_CompressorGroup);

}  // namespace
