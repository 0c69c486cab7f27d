// The engine renders the voices of a channel four at a time with their filters
// side by side. That path must give the same output bit for bit as the plain
// one, every voice alone through voice_render and one filter after another:
// here both render the same scenes from the same state and are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/engine.h"
#include "tests/support/synth_scenes.h"
#include "tests/synth/synth_harness.h"

namespace {

// A scene: patches, globals, the notes started first and the buffers sent
// while rendering (one after every block_gap blocks).
struct Scene {
    std::vector<PatchDesc> patches;
    GlobalParams globals = globals_build();
    std::vector<int> start;               // MIDI bytes of the first buffer
    std::vector<std::vector<int>> later;  // sent one by one as the render goes on
    std::uint32_t sample_rate = 44100;
    const char* const* texts = nullptr;  // speech texts, when the scene speaks
};

// Index of the first differing float, or -1.
long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    }
    return -1;
}

// Renders the scene through both paths (blocks blocks between buffers) and
// expects identical bits; also expects sound, so that silence cannot pass.
void expect_same_bits(const Scene& scene, int blocks, const std::string& what) {
    SynthHarness grouped, plain;
    for (SynthHarness* h : {&grouped, &plain}) {
        h->init(scene.patches, scene.globals, scene.sample_rate);
        if (scene.texts) synth_set_texts(h->synth.get(), scene.texts);
        synth_pin_lfo_seed(h->synth.get(), 0x2468ACEu);  // the LFO seeds of the notes
        std::vector<std::uint8_t> bytes(scene.start.begin(), scene.start.end());
        bytes.push_back(0xFD);
        synth_process(h->synth.get(), bytes.data());
    }
    const std::uint32_t frames =
        static_cast<std::uint32_t>(blocks * grouped.synth->rate.block_length);
    std::vector<float> a(2 * frames), b(2 * frames);
    double energy = 0.0;
    for (std::size_t step = 0; step <= scene.later.size(); ++step) {
        synth_render(grouped.synth.get(), a.data(), frames, nullptr, false);
        synth_render_plain(plain.synth.get(), b.data(), frames, nullptr, false);
        const long at = first_difference(a, b);
        ASSERT_EQ(at, -1) << what << ": step " << step << ", frame " << at / 2 << " side " << at % 2
                          << ": " << a[at] << " vs " << b[at];
        for (float v : a) energy += static_cast<double>(v) * v;
        if (step < scene.later.size()) {
            std::vector<std::uint8_t> bytes(scene.later[step].begin(), scene.later[step].end());
            bytes.push_back(0xFD);
            synth_process(grouped.synth.get(), bytes.data());
            synth_process(plain.synth.get(), bytes.data());
        }
    }
    EXPECT_GT(energy, 1e-6) << what << ": silent";
}

// Program c on channel c and per_channel notes on each of channels channels.
std::vector<int> hold_notes(int channels, int per_channel, int velocity = 100) {
    std::vector<int> bytes;
    for (int c = 0; c < channels; ++c) {
        bytes.insert(bytes.end(), {0xC0 + c, c, 0x90 + c});
        for (int k = 0; k < per_channel; ++k) {
            bytes.push_back(36 + 3 * c + 7 * k);
            bytes.push_back(velocity - 9 * k);
        }
    }
    return bytes;
}

TEST(GroupedVoices, StressSceneIsBitIdentical) {
    Scene scene;
    for (int c = 0; c < 16; ++c) scene.patches.push_back(stress_patch(c));
    scene.globals = globals_build({{"reverb.volume", 60},
                                   {"delay.amount", 90},
                                   {"delay.left", 40},
                                   {"delay.right", 50},
                                   {"delay.feedback", 90},
                                   {"comp.mode", 2},
                                   {"comp.threshold", 60},
                                   {"comp.ratio", 60},
                                   {"comp.lookahead", 20}});
    scene.start = hold_notes(16, 4);
    // Releases and re-strikes move voices between channels and break the runs.
    scene.later = {{0x83, 45, 0}, {0x93, 80, 90, 0x85, 50, 0}, {0xB0, 7, 40}, {0x80, 36, 0}};
    expect_same_bits(scene, 90, "stress");
}

TEST(GroupedVoices, TypicalSceneIsBitIdentical) {
    Scene scene;
    for (int c = 0; c < 8; ++c) scene.patches.push_back(typical_patch(c));
    scene.globals =
        globals_build({{"reverb.volume", 50}, {"comp.mode", 1}, {"comp.threshold", 70}});
    scene.start = hold_notes(8, 2);
    scene.later = {{0x82, 42, 0}, {0x92, 70, 100}};
    expect_same_bits(scene, 90, "typical");
}

// One channel with two sounds alternating in voice order and five voices of
// the first, so that runs of 1..4 voices form; every routing and every pair
// of filter modes, resonant and loud enough to reach the ladder's limit.
TEST(GroupedVoices, EveryRoutingAndFilterModeIsBitIdentical) {
    for (int routing : {0, 1, 2}) {
        for (int mode1 = 0; mode1 < 8; ++mode1) {
            for (int mode2 = 0; mode2 < 8; ++mode2) {
                if (routing == 0 && mode2 > 0) continue;  // the second filter is unused
                PatchDesc p = patch_desc({{"osc1.mode", 2},
                                          {"osc1.volume", 127},
                                          {"osc2.mode", 4},
                                          {"osc2.volume", 100},
                                          {"filter1.mode", mode1},
                                          {"filter1.cutoff", 70},
                                          {"filter1.resonance", 120},
                                          {"filter2.mode", mode2},
                                          {"filter2.cutoff", 95},
                                          {"filter2.resonance", 127},
                                          {"routing", routing},
                                          {"balance", 40},
                                          {"env1.release", 30},
                                          {"note_start", 2},
                                          {"polyphony", 8}});
                patch_mod(p, "velocity", 90, "filter1.cutoff");
                patch_mod(p, "key", 70, "filter2.cutoff");
                patch_mod(p, "velocity", 100, "balance");
                patch_mod(p, "key", 60, "pan");
                Scene scene;
                scene.patches = {p};
                scene.start = {0xC0, 0, 0x90, 40, 127, 47, 90, 52, 60, 59, 30, 64, 110};
                // A release, a re-strike that resets a voice, a new note.
                scene.later = {{0x80, 47, 0}, {0x90, 52, 127}, {0x90, 70, 20}};
                const std::string what = "routing " + std::to_string(routing) + ", modes " +
                                         std::to_string(mode1) + "/" + std::to_string(mode2);
                expect_same_bits(scene, 6, what);
            }
        }
    }
}

// Velocity moves the filter mode, so neighbouring voices of one channel differ
// in mode and the runs are cut where they differ.
TEST(GroupedVoices, VoicesWithDifferentModesIsBitIdentical) {
    PatchDesc p = patch_desc({{"osc1.mode", 1},
                              {"osc1.volume", 110},
                              {"filter1.mode", 1},
                              {"filter1.cutoff", 80},
                              {"filter1.resonance", 90},
                              {"filter2.mode", 6},
                              {"filter2.cutoff", 90},
                              {"routing", 1},
                              {"polyphony", 8}});
    patch_mod(p, "velocity", 66, "filter1.mode");  // 1 + 127/32: mode 5; at 10, mode 1
    patch_mod(p, "velocity", 70, "filter2.mode");  // modes 18 and 7, modulo 8: 2 and 7
    Scene scene;
    scene.patches = {p};
    scene.start = {0xC0, 0, 0x90, 40, 127, 44, 10, 48, 127, 52, 127, 55, 10, 59, 127, 62, 127};
    scene.later = {{0x80, 48, 0}, {0x90, 66, 127}};
    expect_same_bits(scene, 12, "mixed modes");
}

// At 48000 Hz a block is 140 frames.
TEST(GroupedVoices, OtherRateIsBitIdentical) {
    Scene scene;
    for (int c = 0; c < 4; ++c) scene.patches.push_back(stress_patch(c));
    scene.start = hold_notes(4, 3);
    scene.sample_rate = 48000;
    expect_same_bits(scene, 40, "48000 Hz");
}

// Every channel in use, so that the voices of several channels render
// together and their strips run together: channel 0 sends to aux A, channel 1
// plays it through an aux oscillator (its voices must wait for channel 0's
// strip) and sends to it too, channel 2 receives it in its strip (its strip
// must wait for channel 1's), channels 3..8 share their filters (one group of
// voices across channels) with every voice distortion mode and channel
// distortion mode, both effect orders, the bass boost and both compressor
// detections; noise generators, added and ringed, on several; channel 15
// speaks. Notes end (fast releases free their voices mid-scene) and start
// while the scene plays, so groups form and break between blocks. At 44100
// and 48000 Hz.
TEST(FastPath, ChannelsTogetherWithAuxSpeechAndEveryUnitAreBitIdentical) {
    static const char* const texts[64] = {"!DHAX_ !kwIH_k !br4AH_UHn", "hello 3world"};
    const int voice_dist[] = {1, 2, 3, 4, 7, 12};
    const int channel_dist[] = {1, 5, 10, 4, 3, 2};
    Scene scene;
    for (int c = 0; c < 16; ++c) {
        const int k = c % 6;
        PatchDesc p = patch_desc({{"osc1.mode", 1 + c % 3},
                                  {"osc1.volume", 100},
                                  {"osc1.colour", 20 + 7 * c},
                                  {"osc2.mode", 4},
                                  {"osc2.ring", c % 2},
                                  {"osc2.volume", 80},
                                  {"osc2.colour", 9 * c},
                                  {"osc3.mode", c % 4 == 0 ? 4 : 3},
                                  {"osc3.volume", 40},
                                  {"filter1.mode", 1},
                                  {"filter1.cutoff", 80},
                                  {"filter1.resonance", 60},
                                  {"filter2.mode", 6},
                                  {"filter2.cutoff", 96},
                                  {"filter2.resonance", 50},
                                  {"routing", 1},
                                  {"dist.mode", voice_dist[k]},
                                  {"dist.gain", 40},
                                  {"dist.a", 70 + c},
                                  {"dist.b", 50 + 3 * c},
                                  {"env1.attack", 5},
                                  {"env1.release", 12},
                                  {"channel_dist.mode", channel_dist[k]},
                                  {"channel_dist.gain", 36},
                                  {"channel_dist.a", 90},
                                  {"channel_dist.b", 60},
                                  {"fx_order", c % 2},
                                  {"boost", c % 3 == 0 ? 40 : 0},
                                  {"chorus.amount", 90},
                                  {"chorus.depth", 20},
                                  {"comp.mode", 1 + c % 2},
                                  {"comp.stereo", c / 2 % 2},
                                  {"comp.threshold", 50},
                                  {"comp.ratio", 80},
                                  {"reverb_send", 50},
                                  {"delay_send", 30},
                                  {"polyphony", 4}});
        if (c == 0) patch_set(p, "aux_a_send", 100);
        if (c == 1) {
            patch_set(p, "osc1.mode", 6);
            patch_set(p, "filter1.mode", 2);
            patch_set(p, "routing", 0);
            patch_set(p, "aux_a_send", 70);
        }
        if (c == 2) patch_set(p, "aux_a_receive", 90);
        patch_mod(p, "velocity", 60, "filter1.cutoff");
        scene.patches.push_back(p);
    }
    scene.globals = globals_build({{"reverb.volume", 60},
                                   {"delay.amount", 90},
                                   {"delay.left", 40},
                                   {"comp.mode", 1},
                                   {"comp.threshold", 70}});
    scene.texts = texts;
    scene.start = hold_notes(9, 3);
    for (int b : {0xCF, 15, 0x9F, 60, 100}) scene.start.push_back(b);
    // Releases (voices end a few blocks later), new notes on other channels,
    // a re-strike, more speech.
    scene.later = {{0x83, 45, 0, 0x85, 51, 0, 0x84, 48, 0},
                   {0x96, 70, 90, 0x97, 72, 80, 0x9A, 50, 100},
                   {0x80, 36, 0, 0x81, 39, 0, 0x90, 60, 110},
                   {0x8F, 60, 0, 0x9F, 62, 90, 0x87, 57, 0}};
    for (std::uint32_t rate : {44100u, 48000u}) {
        scene.sample_rate = rate;
        expect_same_bits(scene, 30, "mixed channels at " + std::to_string(rate) + " Hz");
    }
}

// Choruses on six channels whose strips run together, with delays that keep
// every read of four frames ahead of their writes, delays below that, short
// delays that a fast deep sweep carries across that limit, the longest
// delays, feedback and amount of both signs, in both effect orders.
TEST(FastPath, ChorusesAtEveryDelayAreBitIdentical) {
    struct Chorus {
        int amount, feedback, left, right, rate, depth, fx_order;
    };
    const Chorus choruses[] = {{100, 90, 20, 24, 50, 30, 0},    {120, 110, 0, 0, 64, 0, 1},
                               {30, 20, 0, 1, 128, 1, 0},       {110, 40, 0, 0, 110, 20, 1},
                               {0, 127, 127, 127, 128, 128, 0}, {10, 0, 1, 3, 90, 2, 1}};
    Scene scene;
    for (const Chorus& c : choruses) {
        PatchDesc p = patch_desc({{"osc1.mode", 2},
                                  {"osc1.volume", 100},
                                  {"osc2.mode", 4},
                                  {"osc2.volume", 40},
                                  {"filter1.mode", 1},
                                  {"filter1.cutoff", 90},
                                  {"channel_dist.mode", 1},
                                  {"channel_dist.gain", 40},
                                  {"channel_dist.a", 90},
                                  {"fx_order", c.fx_order},
                                  {"chorus.amount", c.amount},
                                  {"chorus.feedback", c.feedback},
                                  {"chorus.left", c.left},
                                  {"chorus.right", c.right},
                                  {"chorus.rate", c.rate},
                                  {"chorus.depth", c.depth},
                                  {"env1.release", 30},
                                  {"polyphony", 4}});
        scene.patches.push_back(p);
    }
    scene.start = hold_notes(6, 2);
    scene.later = {{0x81, 39, 0, 0x93, 70, 90}, {0x80, 36, 0}};
    expect_same_bits(scene, 40, "choruses");
}

// Single routing on eight channels, every filter mode among them (so groups
// of one kind hold several responses, and state-variable groups run beside
// ladder groups), and compressors of every detection, off, and with
// lookaheads shorter and longer than a block, some of them changing mode as
// a controller moves. At 44100 and 48000 Hz.
TEST(FastPath, MixedFilterKindsAndCompressorsAreBitIdentical) {
    Scene scene;
    const int lookahead[] = {0, 1, 3, 20};
    for (int c = 0; c < 8; ++c) {
        PatchDesc p = patch_desc({{"osc1.mode", 1 + c % 3},
                                  {"osc1.volume", 110},
                                  {"osc2.mode", 4},
                                  {"osc2.volume", 30},
                                  {"filter1.mode", c},
                                  {"filter1.cutoff", 60 + 5 * c},
                                  {"filter1.resonance", 100},
                                  {"routing", 0},
                                  {"env1.release", 20},
                                  {"comp.mode", c == 5 ? 0 : 1 + c % 2},
                                  {"comp.stereo", c / 2 % 2},
                                  {"comp.lookahead", lookahead[c % 4]},
                                  {"comp.threshold", 40},
                                  {"comp.ratio", 90},
                                  {"comp.attack", 10},
                                  {"comp.release", 40},
                                  {"reverb_send", 60},
                                  {"polyphony", 4}});
        patch_mod(p, "velocity", 65, "filter1.mode");  // + velocity / 64: the next modes
        if (c % 3 == 0) patch_mod(p, "cc1", 127, "comp.stereo");
        scene.patches.push_back(p);
    }
    scene.globals = globals_build({{"reverb.volume", 70}, {"comp.mode", 2}, {"comp.lookahead", 1}});
    scene.start = hold_notes(8, 3);
    // Controller 1 switches the detection of channels 0, 3 and 6; releases
    // and new notes regroup the voices.
    scene.later = {{0xB0, 1, 100, 0xB3, 1, 100},
                   {0x82, 42, 0, 0x94, 80, 30, 0x97, 81, 127},
                   {0xB0, 1, 0, 0xB6, 1, 127, 0x81, 39, 0}};
    for (std::uint32_t rate : {44100u, 48000u}) {
        scene.sample_rate = rate;
        expect_same_bits(scene, 20, "filter kinds at " + std::to_string(rate) + " Hz");
    }
}

}  // namespace
