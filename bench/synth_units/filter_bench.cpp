// Filter cost per sample at a block of 128, for each mode (0 is a copy).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/synth_units/bench_support.h"
#include "synth/units/filter.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kBlock = 128;

constexpr std::uint32_t kNoiseSeed = 0x2545F491u;

void per_sample(benchmark::State& state) {
    // With kInvert the value is seconds per sample, which the library prints with an SI prefix;
    // kIs1000 makes that prefix decimal, so a block taking 256 ns reads as 2n.
    state.counters["ns_per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_Filter(benchmark::State& state) {
    Filter filter{};
    filter_reset(filter);
    // Only the first parameter varies: the mode taken from the benchmark argument (0 through 7).
    const float params[3] = {static_cast<float>(state.range(0)), 80.0f, 90.0f};
    filter_setup(filter, params_from<FilterParams>(params), synth_rate(44100));
    float in[kBlock], out[kBlock];
    fill_noise(in, kBlock, kNoiseSeed);
    for (auto _ : state) {
        filter_render(filter, in, out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    per_sample(state);
}
BENCHMARK(BM_Filter)->ArgName("mode")->DenseRange(0, 7);

// Voices' filters side by side, as the voices run them: a state-variable
// low-pass into a ladder low-pass (serial routing), count voices in the lanes;
// time per voice-sample.
void BM_FilterLanesSerial(benchmark::State& state) {
    // The fixed arrays require count to be at most FILTER_LANES; the largest argument here is 16.
    const int count = static_cast<int>(state.range(0));
    Filter first[FILTER_LANES], second[FILTER_LANES];
    Filter* first_ptr[FILTER_LANES];
    Filter* second_ptr[FILTER_LANES];
    // Only the first count filters are reset, set up and given pointers. Each voice's second
    // parameter is offset by its index, so voice 2 gets 76 and 94.
    for (int j = 0; j < count; ++j) {
        filter_reset(first[j]);
        filter_reset(second[j]);
        const float p1[3] = {1.0f, 70.0f + 3.0f * j, 50.0f};
        const float p2[3] = {6.0f, 90.0f + 2.0f * j, 40.0f};
        filter_setup(first[j], params_from<FilterParams>(p1), synth_rate(44100));
        filter_setup(second[j], params_from<FilterParams>(p2), synth_rate(44100));
        first_ptr[j] = &first[j];
        second_ptr[j] = &second[j];
    }
    // The static buffers are kept off the stack, and only width lanes of kBlock samples are filled
    // and copied.
    const int width = filter_lane_width(count);
    static float in[FILTER_LANES * kBlock], lanes[FILTER_LANES * kBlock];
    fill_noise(in, width * kBlock, kNoiseSeed);
    for (auto _ : state) {
        // The filters render the lanes in place, so each iteration restores the input, and that
        // copy is timed too.
        for (int i = 0; i < width * kBlock; ++i) lanes[i] = in[i];
        filter_render_lanes_serial(first_ptr, second_ptr, count, lanes, kBlock);
        benchmark::DoNotOptimize(lanes);
    }
    // Dividing by count times kBlock gives time per voice-sample: 4 voices count 512 items per
    // block.
    per_item(state, "ns_per_voice_sample", count * kBlock);
}
BENCHMARK(BM_FilterLanesSerial)->ArgName("voices")->Arg(1)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
