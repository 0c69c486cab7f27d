// Cost of the voice oscillator per sample for each mode, and of the envelope
// and LFO per block, at the 44100 Hz block of 128 frames.
#include <benchmark/benchmark.h>

#include <cstring>

#include "synth/units/envelope.h"
#include "synth/units/lfo.h"
#include "synth/units/oscillator.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kBlock = 128;

// args: mode, ring. The buffer is refilled each block with a quiet input (as
// the earlier oscillators would leave it), which is included in the cost.
void BM_OscRender(benchmark::State& state) {
    const float mode = static_cast<float>(state.range(0));
    const float ring = static_cast<float>(state.range(1));
    Oscillator osc{};
    osc_reset(osc, 0);
    osc.pitch = 60.0f;
    const float params[6] = {mode, ring, 64.0f, 70.0f, 40.0f, 100.0f};
    osc_setup(osc, params_from<OscParams>(params), synth_rate(44100));
    float input[kBlock], buffer[kBlock], bus_a[2 * kBlock], bus_b[2 * kBlock];
    for (int i = 0; i < kBlock; ++i) input[i] = 0.001f * static_cast<float>(i % 50) - 0.025f;
    for (int i = 0; i < 2 * kBlock; ++i) bus_a[i] = bus_b[i] = 0.002f * static_cast<float>(i % 31);
    for (auto _ : state) {
        std::memcpy(buffer, input, sizeof buffer);
        osc_render(osc, buffer, kBlock, bus_a, bus_b);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    // Seconds per sample (printed with an SI prefix: "2.1n" is 2.1 ns).
    state.counters["per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OscRender)
    ->ArgNames({"mode", "ring"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({6, 0})
    ->Args({7, 0})
    ->Args({1, 1})
    ->Args({3, 1});

// Per-block set-up of one oscillator (pitch, colour, noise filter).
void BM_OscSetup(benchmark::State& state) {
    Oscillator osc{};
    osc_reset(osc, 0);
    osc.pitch = 60.0f;
    float params[6] = {1.0f, 0.0f, 64.0f, 70.0f, 40.0f, 100.0f};
    for (auto _ : state) {
        params[3] = params[3] == 70.0f ? 71.0f : 70.0f;
        osc_setup(osc, params_from<OscParams>(params), synth_rate(44100));
        benchmark::DoNotOptimize(osc);
    }
}
BENCHMARK(BM_OscSetup);

// Per-block set-up and tick of one envelope and one LFO.
void BM_EnvelopeBlock(benchmark::State& state) {
    Envelope env{};
    env_reset(env);
    const float params[6] = {20.0f, 60.0f, 80.0f, 60.0f, 50.0f, 100.0f};
    int block = 0;
    for (auto _ : state) {
        env_setup(env, params_from<EnvParams>(params));
        env_tick(env, (++block & 1023) < 800);
        benchmark::DoNotOptimize(env);
    }
}
BENCHMARK(BM_EnvelopeBlock);

void BM_LfoBlock(benchmark::State& state) {
    Lfo lfo{};
    LfoSeeds seeds{};
    lfo_reset(lfo, seeds);
    const float params[7] = {static_cast<float>(state.range(0)), 0, 0, 70, 0, 2, 100};
    for (auto _ : state) {
        lfo_setup(lfo, params_from<LfoParams>(params));
        lfo_tick(lfo);
        benchmark::DoNotOptimize(lfo);
    }
}
BENCHMARK(BM_LfoBlock)->ArgName("shape")->DenseRange(0, 4);

}  // namespace
