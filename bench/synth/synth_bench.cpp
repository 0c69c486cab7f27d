// Real-time factor of the whole synth (seconds of audio rendered per second of
// one core) for a stress load, a typical song load and the game's song played
// through the song player from start to end, and the instance size. Targets:
// stress at least 25, typical at least 150, the game's song at least 500. The
// Plain variants render every voice alone, one filter after another (the
// reference path the fast path equals bit for bit), to show what the fast
// path gains.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "music/embedded_song.h"
#include "music/player.h"
#include "synth/engine.h"
#include "synth/synth.h"
#include "synth/units/lfo.h"
#include "tests/support/patch_builder.h"
#include "tests/support/synth_scenes.h"

namespace {

Synth g_synth;  // a few MB: static storage
std::vector<std::uint8_t> g_map;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFramesPerIteration = 4096;

// Starts `per_channel` held notes on each of `channels` channels, program c on
// channel c, and renders a second so the envelopes reach their sustain.
void start(const std::vector<PatchDesc>& patches, const GlobalParams& globals, int channels,
           int per_channel) {
    g_map = patch_map_build(patches);
    synth_init(&g_synth, g_map.data(), kRate);
    synth_pin_lfo_seed(&g_synth, 1);
    synth_set_globals(&g_synth, globals.v);
    std::vector<std::uint8_t> buffer;
    for (int c = 0; c < channels; ++c) {
        buffer.push_back(static_cast<std::uint8_t>(0xC0 + c));
        buffer.push_back(static_cast<std::uint8_t>(c));
        buffer.push_back(static_cast<std::uint8_t>(0x90 + c));
        for (int k = 0; k < per_channel; ++k) {
            buffer.push_back(static_cast<std::uint8_t>(36 + 3 * c + 7 * k));
            buffer.push_back(100);
        }
    }
    buffer.push_back(0xFD);
    synth_process(&g_synth, buffer.data());
    std::vector<float> out(2 * kRate);
    synth_render(&g_synth, out.data(), kRate, nullptr, false);
}

using RenderFn = void (*)(Synth*, float*, std::uint32_t, float*, bool);

void run(benchmark::State& state, int expected_voices, RenderFn render = synth_render) {
    int owned = 0;
    for (int v = 0; v < SYNTH_VOICES; ++v) owned += g_synth.voice_owner[v] >= 0;
    if (owned != expected_voices) state.SkipWithError("the voices did not stay held");
    std::vector<float> out(2 * kFramesPerIteration);
    for (auto _ : state) {
        render(&g_synth, out.data(), kFramesPerIteration, nullptr, false);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds of audio per second of processor time.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(kFramesPerIteration) / kRate,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voices"] = owned;
}

void start_stress() {
    std::vector<PatchDesc> patches;
    for (int c = 0; c < 16; ++c) patches.push_back(stress_patch(c));
    start(patches,
          globals_build({{"reverb.volume", 60},
                         {"delay.amount", 90},
                         {"delay.left", 40},
                         {"delay.right", 50},
                         {"delay.feedback", 90},
                         {"comp.mode", 2},
                         {"comp.threshold", 60},
                         {"comp.ratio", 60},
                         {"comp.lookahead", 20}}),
          16, 4);
}

void start_typical() {
    std::vector<PatchDesc> patches;
    for (int c = 0; c < 8; ++c) patches.push_back(typical_patch(c));
    start(patches, globals_build({{"reverb.volume", 50}, {"comp.mode", 1}, {"comp.threshold", 70}}),
          8, 2);
}

void BM_SynthStress(benchmark::State& state) {
    start_stress();
    run(state, 64);
}
BENCHMARK(BM_SynthStress)->Unit(benchmark::kMillisecond);

void BM_SynthTypical(benchmark::State& state) {
    start_typical();
    run(state, 16);
}
BENCHMARK(BM_SynthTypical)->Unit(benchmark::kMillisecond);

void BM_SynthStressPlain(benchmark::State& state) {
    start_stress();
    run(state, 64, synth_render_plain);
}
BENCHMARK(BM_SynthStressPlain)->Unit(benchmark::kMillisecond);

void BM_SynthTypicalPlain(benchmark::State& state) {
    start_typical();
    run(state, 16, synth_render_plain);
}
BENCHMARK(BM_SynthTypicalPlain)->Unit(benchmark::kMillisecond);

// The whole game's song through the song player, as the game plays it (one
// render call per 1024 frames), until it ends; at most ten minutes of audio.
void song(benchmark::State& state, bool plain) {
    static SongPlayer player;  // a few MB: static storage
    constexpr std::uint32_t kChunk = 1024;
    constexpr std::uint64_t kMaxFrames = 600ull * kRate;
    std::vector<float> out(2 * kChunk);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        player.time_unit = 1000;
        player_pin_lfo_seed(&player, 1);
        if (player_open(&player, embedded_song, embedded_song_size, kRate) != SongError::kNone) {
            state.SkipWithError("the song does not open");
            break;
        }
        player_play(&player, 0);
        synth_set_plain(&player.synth, plain);  // after the rewind, which clears it
        std::uint64_t played = 0;
        while (player.state == PlayerState::kPlaying && played < kMaxFrames) {
            player_render(&player, out.data(), kChunk, false);
            benchmark::DoNotOptimize(out.data());
            played += kChunk;
        }
        frames += played;
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    state.counters["song_seconds"] =
        static_cast<double>(frames) / kRate / static_cast<double>(state.iterations());
}

void BM_SynthSong(benchmark::State& state) {
    song(state, false);
}
BENCHMARK(BM_SynthSong)->Unit(benchmark::kMillisecond);

void BM_SynthSongPlain(benchmark::State& state) {
    song(state, true);
}
BENCHMARK(BM_SynthSongPlain)->Unit(benchmark::kMillisecond);

// The game's song's master chain alone (reverb, delay, DC filter, cut and
// compressor with its globals, no voice sounding): the part of every block
// that no voice work can remove, as a real-time factor.
void BM_SynthSongMasterOnly(benchmark::State& state) {
    static SongPlayer player;  // a few MB: static storage
    player_pin_lfo_seed(&player, 1);
    if (player_open(&player, embedded_song, embedded_song_size, kRate) != SongError::kNone) {
        state.SkipWithError("the song does not open");
        return;
    }
    std::vector<float> out(2 * kFramesPerIteration);
    for (auto _ : state) {
        synth_render(&player.synth, out.data(), kFramesPerIteration, nullptr, false);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(kFramesPerIteration) / kRate,
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SynthSongMasterOnly)->Unit(benchmark::kMillisecond);

void BM_SynthSize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(&g_synth);
    state.counters["bytes"] = static_cast<double>(sizeof(Synth));
}
BENCHMARK(BM_SynthSize)->Iterations(1);

}  // namespace
