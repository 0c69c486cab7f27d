// Cost of the speech voice per block: speech_step + speech_render over a
// 128-frame stereo block of a 130 Hz sawtooth, singing a text without holds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "synth/speech/speech.h"

namespace {

void BM_SpeechStepRender(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    static SpeechSynth s;
    speech_init(&s, 44100);
    const char* texts[SPEECH_TEXT_SLOTS] = {
        "DHAX kwIHk br4AHUHn fAAks jAHmps OWvER DHAX lEYzIY dAAg "};
    speech_set_texts(&s, texts);

    // A second of input blocks, so the copy into the channel buffer is all that repeats.
    const int blocks = 44100 / n;
    std::vector<float> input(2 * n * blocks);
    double phase = 0;
    for (size_t i = 0; i < input.size() / 2; ++i) {
        input[2 * i] = input[2 * i + 1] = static_cast<float>(0.5 * (2 * phase - 1));
        phase += 130.0 / 44100.0;
        if (phase >= 1) phase -= 1;
    }
    std::vector<float> buffer(2 * n);
    int block = 0;
    for (auto _ : state) {
        std::memcpy(buffer.data(), &input[2 * n * block], 2 * n * sizeof(float));
        speech_step(&s);
        speech_render(&s, buffer.data(), n);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        if (++block == blocks) block = 0;
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Time per sample (shown in ns).
    state.counters["ns_per_sample"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_SpeechStepRender)->Arg(128);

}  // namespace
