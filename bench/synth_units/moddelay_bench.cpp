// Modulated delay cost per frame at a block of 128: the channel chorus
// (2048-sample lines, in place) and the master delay (32768-sample lines,
// mono bus added into the mix).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/synth_units/bench_support.h"
#include "synth/units/moddelay.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kBlock = 128;

constexpr std::uint32_t kNoiseSeed = 0x1B873593u;

void per_frame(benchmark::State& state) {
    state.counters["ns_per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

// Amount 100, some feedback, mid lengths, a moving sweep of depth 80.
const float kParams[7] = {100, 80, 60, 70, 64, 80, 40};

using ChannelFn = void (*)(ModDelay&, float*, int);

void chorus(benchmark::State& state, ChannelFn render) {
    std::vector<float> left(MODDELAY_CHANNEL_LENGTH), right(MODDELAY_CHANNEL_LENGTH);
    ModDelay md{};
    md.line_left = left.data();
    md.line_right = right.data();
    md.mask = MODDELAY_CHANNEL_LENGTH - 1;
    moddelay_init(md);
    moddelay_setup(md, params_from<ModDelayParams>(kParams), synth_rate(44100));
    float noise[2 * kBlock], buf[2 * kBlock];
    fill_noise(noise, 2 * kBlock, kNoiseSeed);
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlock; ++i) buf[i] = noise[i];
        render(md, buf, kBlock);
        benchmark::DoNotOptimize(buf);
    }
    per_frame(state);
}

void BM_ModDelayChorus(benchmark::State& state) {
    chorus(state, moddelay_render_channel);
}
BENCHMARK(BM_ModDelayChorus);

// Four frames at a time (the delays here keep every read ahead of the writes).
void BM_ModDelayChorusFast(benchmark::State& state) {
    chorus(state, moddelay_render_channel_fast);
}
BENCHMARK(BM_ModDelayChorusFast);

void BM_ModDelayMaster(benchmark::State& state) {
    std::vector<float> left(MODDELAY_MASTER_LENGTH), right(MODDELAY_MASTER_LENGTH);
    ModDelay md{};
    md.line_left = left.data();
    md.line_right = right.data();
    md.mask = MODDELAY_MASTER_LENGTH - 1;
    moddelay_init(md);
    moddelay_setup(md, params_from<ModDelayParams>(kParams), synth_rate(44100));
    float bus[kBlock], mix[2 * kBlock] = {};
    fill_noise(bus, kBlock, kNoiseSeed);
    for (auto _ : state) {
        moddelay_render_master(md, bus, mix, kBlock);
        benchmark::DoNotOptimize(mix);
    }
    per_frame(state);
}
BENCHMARK(BM_ModDelayMaster);

}  // namespace
