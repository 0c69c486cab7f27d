// Arbitrary MidiBuffers never make the synth read or write outside itself
// (run under the sanitizers) nor produce non-finite output; the audio path
// allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "synth/synth.h"
#include "tests/support/alloc_counter.h"
#include "tests/synth/synth_harness.h"

namespace {

// Eight moderate sounds: every oscillator mode, filters, distortions, effects,
// modulation from every kind of source; polyphony from 1 to 64.
std::vector<PatchDesc> varied_patches() {
    // Eight patches, each built from the loop index p, so that modes, routings and send levels
    // differ from patch to patch.
    std::vector<PatchDesc> patches;
    // One polyphony per patch, covering both ends of the allowed 1 to 64 range.
    const int poly[] = {1, 4, 16, 64, 2, 8, 32, 6};
    for (int p = 0; p < 8; ++p) {
        // Mode values are derived from p so that the eight patches spread over them: osc1 1 to 7,
        // osc2 and osc3 0 to 7, filter1 p with filter2 7 − p, dist 0 to 14, channel_dist 15 down
        // to 8.
        PatchDesc s = patch_desc({{"osc1.mode", 1 + p % 7},
                                  {"osc1.volume", 90},
                                  {"osc2.mode", (p + 3) % 8},
                                  {"osc2.volume", 60},
                                  {"osc2.ring", p & 1},
                                  {"osc3.mode", (p + 5) % 8},
                                  {"osc3.volume", 40},
                                  {"filter1.mode", p},
                                  {"filter1.cutoff", 70 + 5 * p},
                                  {"filter1.resonance", 60},
                                  {"filter2.mode", 7 - p},
                                  {"filter2.cutoff", 90},
                                  {"routing", p % 3},
                                  {"dist.mode", 2 * p},
                                  {"dist.gain", 40},
                                  {"env1.attack", 10 * p},
                                  {"env1.decay", 40},
                                  {"env1.sustain", 90},
                                  {"env1.release", 30 + 5 * p},
                                  {"env2.volume", 100},
                                  {"lfo1.shape", p % 5},
                                  {"lfo1.amplitude", 50},
                                  {"lfo2.shape", 4},
                                  {"lfo2.amplitude", 30},
                                  {"lfo2.polarity", 2},
                                  {"note_start", p % 3},
                                  {"reverb_send", 40},
                                  {"delay_send", 30},
                                  {"aux_a_send", 20 * (p % 2)},
                                  {"aux_a_receive", 30 * (p % 3 == 2)},
                                  {"fx_order", p % 2},
                                  {"boost", 10 * p},
                                  {"channel_dist.mode", 15 - p},
                                  {"chorus.amount", 80},
                                  {"chorus.depth", 30},
                                  {"comp.mode", p % 3},
                                  {"comp.stereo", p % 2},
                                  {"comp.lookahead", 5 * p},
                                  {"comp.ratio", 64},
                                  {"polyphony", poly[p]}});
        // Eight entries per patch, drawing on velocity, controllers, both envelopes, both LFOs and
        // the key, and landing in both voice and channel parameters.
        patch_mod(s, "velocity", 100, "env1.volume");
        patch_mod(s, "cc1", 90, "filter1.cutoff");
        patch_mod(s, "cc7", 127, "volume");
        patch_mod(s, "env2", 80, "osc1.transpose");
        patch_mod(s, "lfo1", 90, "pan");
        patch_mod(s, "lfo2", 70, "chorus.rate");
        patch_mod(s, "key", 70, "osc2.colour");
        patch_mod(s, "cc2", 40, "reverb_send");
        patches.push_back(s);
    }
    return patches;
}

// 64 text slots: slots 0, 1 and 3 hold strings, slot 2 and slots 4 to 63 are null, so both cases
// are reached.
const char* const kTexts[64] = {"!DHAX_ !kwIH_k !br4AH_UHn", "hello 3world", nullptr, "s_z!"};

TEST(Robustness, RandomMidiBuffersStayInsideAndFinite) {
    SynthHarness h;
    h.init(varied_patches(), globals_build({{"reverb.volume", 60},
                                            {"delay.amount", 90},
                                            {"delay.left", 30},
                                            {"comp.mode", 2},
                                            {"high_cut", 110}}));
    synth_set_texts(h.synth.get(), kTexts);
    // The fixed seed makes every run identical, so a failing round number can be replayed.
    std::mt19937 rng(20261212);
    // Renders of 0 frames are included, and out is sized for the largest, 32 stereo frames.
    std::uniform_int_distribution<int> byte(0, 255), length(1, 48), frames(0, 32);
    std::vector<std::uint8_t> buffer;
    std::vector<float> out(2 * 32);
    for (int round = 0; round < 100000; ++round) {
        buffer.clear();
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            int b = byte(rng);
            // 0xFD ends a buffer, and one is appended after the loop. Turning random 0xFD bytes
            // into 0x90 keeps every random byte inside the buffer.
            if (b == 0xFD) b = 0x90;
            buffer.push_back(static_cast<std::uint8_t>(b));
        }
        buffer.push_back(0xFD);
        synth_process(h.synth.get(), buffer.data());
        // The globals were built with high_cut 110, so a value of 0 here can only mean a reset.
        if (h.synth->globals.high_cut == 0.0f) {  // a reset cleared them: reload
            synth_set_globals(h.synth.get(), h.globals.v);
            synth_set_texts(h.synth.get(), kTexts);
        }
        const int f = frames(rng);
        // Only the 2 · f samples written this round are checked.
        synth_render(h.synth.get(), out.data(), f, nullptr, false);
        for (int i = 0; i < 2 * f; ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "round " << round << " sample " << i;
        }
    }
}

// The buffers hold standard MIDI status bytes (note-ons with running status, controllers, a
// program change, a pitch bend, note-offs, 0xFF), each buffer ending in 0xFD.
TEST(Robustness, ProcessAndRenderAllocateNothing) {
    SynthHarness h;
    h.init(varied_patches(), globals_build({{"reverb.volume", 60}, {"delay.amount", 90}}));
    synth_set_texts(h.synth.get(), kTexts);
    const std::uint8_t notes[] = {0x90, 60, 100,  64, 90,   67, 80,  0x9F, 60, 100, 0xB1,
                                  1,    50, 0xC2, 3,  0x92, 50, 100, 0xE0, 1,  2,   0xFD};
    const std::uint8_t offs[] = {0x80, 60, 0, 0xBF, 4, 1, 0xB2, 123, 0, 0xFF, 0x90, 62, 1, 0xFD};
    std::vector<float> out(2 * 1000), right(1000);
    // Only allocations between start and stop are counted, so building the harness and the buffers
    // outside this span does not matter.
    alloc_counter_start();
    for (int i = 0; i < 20; ++i) {
        synth_process(h.synth.get(), notes);
        synth_render(h.synth.get(), out.data(), 1000, nullptr, false);
        synth_process(h.synth.get(), offs);
        // The second render passes a separate right buffer and true, and 777 frames, so both
        // argument forms and an uneven frame count are measured.
        synth_render(h.synth.get(), out.data(), 777, right.data(), true);
    }
    const int allocations = alloc_counter_stop();
    EXPECT_EQ(allocations, 0);
}

}  // namespace
