// The synthesizer library as the LV2 plugin drives it, at 48000 Hz in blocks
// of 512 frames: an idle instance, and 16, 32 and 64 held voices of the game
// song's "strings" patch (program 10, polyphony 16) on four channels. The
// counter "cpu_per_audio_s" is processor time per second of audio; the cost of
// one voice is the difference to idle divided by the voices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vaulted/synth.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kBlock = 512;

void BM_LibraryVoices(benchmark::State& state) {
    const int voices = int(state.range(0));
    vaulted_synth_song* song = nullptr;
    vaulted_synth* synth = nullptr;
    if (vaulted_synth_song_game(&song) != VAULTED_SYNTH_OK ||
        vaulted_synth_create(kRate, song, &synth) != VAULTED_SYNTH_OK) {
        state.SkipWithError(vaulted_synth_last_error());
        return;
    }
    for (int v = 0; v < voices; ++v) {
        const std::uint8_t channel = std::uint8_t(v / 16);
        if (v % 16 == 0) {
            const std::uint8_t program[2] = {std::uint8_t(0xC0 | channel), 10};
            vaulted_synth_midi(synth, 0, program, 2);
        }
        const std::uint8_t note[3] = {std::uint8_t(0x90 | channel), std::uint8_t(36 + v), 100};
        vaulted_synth_midi(synth, 0, note, 3);
    }
    std::vector<float> left(kBlock), right(kBlock);
    // Past the attack, into the held part of the notes.
    for (int i = 0; i < 200; ++i) vaulted_synth_render(synth, left.data(), right.data(), kBlock);
    for (auto _ : state) {
        vaulted_synth_render(synth, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    // Seconds of processor time per second of audio (a share of one core).
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    vaulted_synth_destroy(synth);
    vaulted_synth_song_free(song);
}
BENCHMARK(BM_LibraryVoices)->Arg(0)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
