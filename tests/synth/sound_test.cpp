// What the synth sounds like: pitch, level and pan of a sine, envelopes,
// routing, sends and buses, silent channels, the master chain, determinism.
// Expected levels are products of the documented gains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "synth/synth.h"
#include "tests/synth/synth_harness.h"

namespace {

constexpr double kRate = 44100.0;

// Gain of the DC blocker (pole 1 − 126/44100) at f Hz.
double dc_gain(double f) {
    const double a = 1.0 - 126.0 / kRate;
    const double s = std::sin(M_PI * f / kRate);
    return 2.0 * s / std::sqrt((1.0 - a) * (1.0 - a) + 4.0 * a * s * s);
}

// A sine on oscillator 1 at full volume, an octave up so that note 69 sounds at
// 440 Hz (pitch 60 is 130.81 Hz), organ envelope, everything else neutral.
PatchDesc sine_patch(std::initializer_list<NamedValue> changes = {}) {
    PatchDesc p = patch_desc({{"osc1.mode", 3}, {"osc1.volume", 127}, {"osc1.transpose", 76}});
    for (NamedValue v : changes) patch_set(p, v.name, v.value);
    return p;
}

// Oscillator volume 127/128 times the amplitude: envelope 1's sustain output
// 127 · 127/128, over 128. Channel volume 0.6 · 127/128.
const double kVoiceLevel = (127.0 / 128.0) * (127.0 / 128.0) * (127.0 / 128.0);
const double PATCH_CHANNEL_VOLUME = 0.6 * 127.0 / 128.0;

std::vector<float> play_note(SynthHarness& h, std::uint32_t frames, int note = 69) {
    h.send({0x90, note, 100});
    return h.render(frames);
}

TEST(Sound, SineNote69Is440HzAtTheExpectedLevel) {
    SynthHarness h;
    h.init({sine_patch()});
    const std::vector<float> out = play_note(h, 44100);
    const std::vector<float> left = side_of(out, 0, 4410, 39690);
    const std::vector<float> right = side_of(out, 1, 4410, 39690);
    EXPECT_NEAR(zero_crossing_frequency(left, kRate), 440.0, 0.01);
    // Voice DC filter, channel input and post-distortion DC filters, master DC filter.
    const double expected =
        kVoiceLevel * std::sqrt(0.5) * PATCH_CHANNEL_VOLUME * std::pow(dc_gain(440), 4);
    EXPECT_NEAR(tone_amplitude(left, 440.0, kRate), expected, 0.002 * expected);
    EXPECT_NEAR(tone_amplitude(right, 440.0, kRate), expected, 0.002 * expected);
}

TEST(Sound, PanGains) {
    struct Case {
        int pan;
        double left, right;
    };
    const Case cases[] = {{0, 1.0, 0.0},
                          {32, std::sqrt(0.75), 0.5},
                          {64, std::sqrt(0.5), std::sqrt(0.5)},
                          {127, std::sqrt(1.0 / 128.0), std::sqrt(127.0 / 128.0)}};
    const double unit = kVoiceLevel * PATCH_CHANNEL_VOLUME * std::pow(dc_gain(440), 4);
    for (const Case& c : cases) {
        SynthHarness h;
        h.init({sine_patch({{"pan", c.pan}})});
        const std::vector<float> out = play_note(h, 22050);
        const double l = tone_amplitude(side_of(out, 0, 4410, 17640), 440.0, kRate);
        const double r = tone_amplitude(side_of(out, 1, 4410, 17640), 440.0, kRate);
        EXPECT_NEAR(l, c.left * unit, 0.002 * unit + 1e-5) << c.pan;
        EXPECT_NEAR(r, c.right * unit, 0.002 * unit + 1e-5) << c.pan;
    }
}

TEST(Sound, EnvelopeVolumeZeroIsSilent) {
    SynthHarness h;
    h.init({sine_patch({{"env1.volume", 0}})});
    EXPECT_LT(peak_of(play_note(h, 8192)), 1e-4);
    EXPECT_EQ(h.owned_by(0), 1);  // the voice plays, at amplitude 0
}

TEST(Sound, FastReleaseFadesLinearlyAcrossOneBlock) {
    // Release 10: factor 1 − 2^(−11·10/128) per block, so the level falls from
    // 127 to 127 · 0.449 within the first block after the note off.
    const PatchDesc p = sine_patch({{"env1.release", 10}});
    SynthHarness released, held;
    released.init({p});
    held.init({p});
    play_note(released, 128 * 20);
    play_note(held, 128 * 20);
    released.send({0x80, 69, 0});
    const std::vector<float> fade = released.render(128);
    const std::vector<float> steady = held.render(128);

    const double release_factor = 1.0 - std::pow(2.0, -11.0 * 10.0 / 128.0);
    const double a0 = 127.0 * (127.0 / 128.0) / 128.0;
    const double a1 = a0 * release_factor;
    double largest_error = 0.0;
    for (int i = 0; i < 128; ++i) {
        const double ramp = (a0 + (a1 - a0) * i / 128.0) / a0;
        for (int side = 0; side < 2; ++side) {
            const double expected = steady[2 * i + side] * ramp;
            largest_error = std::fmax(largest_error, std::fabs(fade[2 * i + side] - expected));
        }
    }
    // The three DC filters after the voice lead the phase at 440 Hz by about two
    // samples, so the ramp seen at the output leads by as much (about 0.005); a
    // jump would be of the order of the amplitude, 0.4.
    EXPECT_LT(largest_error, 1e-2);
    EXPECT_GT(peak_of(steady), 0.3);
}

TEST(Sound, ParallelRoutingBalance) {
    // One filter passes (mode 0 copies), the other is a low-pass far below 440 Hz.
    struct Case {
        int balance;
        bool first_passes;
        double factor;
    };
    const Case cases[] = {{32, true, 1.0},  {32, false, 0.5}, {96, true, 0.5},
                          {96, false, 1.0}, {64, true, 1.0},  {64, false, 1.0}};
    SynthHarness reference;
    reference.init({sine_patch()});
    const double unit =
        tone_amplitude(side_of(play_note(reference, 22050), 0, 4410, 17640), 440.0, kRate);
    for (const Case& c : cases) {
        const int block = 1;  // state-variable low-pass
        SynthHarness h;
        h.init({sine_patch({{"routing", 2},
                            {"balance", c.balance},
                            {"filter1.mode", c.first_passes ? 0 : block},
                            {"filter1.cutoff", 0},
                            {"filter2.mode", c.first_passes ? block : 0},
                            {"filter2.cutoff", 0}})});
        const double a = tone_amplitude(side_of(play_note(h, 22050), 0, 4410, 17640), 440.0, kRate);
        EXPECT_NEAR(a / unit, c.factor, 0.005) << c.balance << " " << c.first_passes;
    }
}

TEST(Sound, ReverbSendFollowsTheVolume) {
    SynthHarness h;
    h.init({sine_patch({{"reverb_send", 127}}), sine_patch({{"reverb_send", 127}, {"volume", 0}})});
    play_note(h, 1024);
    // With one channel playing, the channel buffer holds that channel's finished
    // block: the bus is (L + R) · 0.6 · 127/128 · volume.
    const float send = 0.6f * 127.0f / 128.0f * h.synth->channels[0].volume;
    EXPECT_EQ(h.synth->channels[0].reverb_send, send);
    for (int i = 0; i < 128; ++i) {
        const float* cb = h.synth->channel_buffer;
        ASSERT_EQ(h.synth->reverb_bus[i], (cb[2 * i] + cb[2 * i + 1]) * send) << i;
    }
    EXPECT_GT(peak_of(std::vector<float>(h.synth->reverb_bus, h.synth->reverb_bus + 128)), 0.1);

    h.send({0x80, 69, 0, 0xC0, 1});
    play_note(h, 1024);
    EXPECT_EQ(h.synth->channels[0].reverb_send, 0.0f);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(h.synth->reverb_bus[i], 0.0f);
}

TEST(Sound, AuxBusReachesOnlyHigherChannels) {
    // Sender: a sine that goes only to aux bus A. Receiver: a silent voice (all
    // oscillators off) whose strip takes bus A in at full level.
    const PatchDesc sender = sine_patch({{"volume", 0}, {"aux_a_send", 127}});
    const PatchDesc receiver = patch_desc({{"aux_a_receive", 127}});
    for (int receiving : {1, 5}) {
        SynthHarness h;
        h.init({sender, receiver});
        h.send({0xC0 + receiving, 1, 0x90 + receiving, 60, 100, 0x93, 69, 100});
        const std::vector<float> out = h.render(22050);
        const double a = tone_amplitude(side_of(out, 0, 4410, 17640), 440.0, kRate);
        if (receiving == 1) {
            EXPECT_LT(peak_of(out), 1e-4);
        } else {
            // Voice, then the sender's strip (2 DC filters) and send 0.6 · 127/128,
            // receive 127/128, the receiver's strip (2 DC filters), its volume and
            // the master DC filter.
            const double expected = kVoiceLevel * std::sqrt(0.5) * PATCH_CHANNEL_VOLUME *
                                    (127.0 / 128.0) * PATCH_CHANNEL_VOLUME *
                                    std::pow(dc_gain(440), 6);
            EXPECT_NEAR(a, expected, 0.003 * expected);
        }
    }
}

TEST(Sound, SilentChannelStopsItsEffectsAndResumes) {
    // Chorus and compressor on; release 0 frees the voice right after its note off.
    const PatchDesc p = sine_patch({{"chorus.amount", 100},
                                    {"chorus.left", 20},
                                    {"chorus.depth", 10},
                                    {"comp.mode", 1},
                                    {"comp.lookahead", 2}});
    SynthHarness h;
    h.init({p});
    h.send({0x92, 69, 100});
    h.render(128 * 4);
    const Channel& ch = h.synth->channels[2];
    EXPECT_EQ(ch.chorus.write_pos, 512);
    h.send({0x82, 69, 0});
    h.render(128);  // the voice ends before this block renders
    EXPECT_EQ(h.owned_by(2), 0);
    const std::int32_t chorus_pos = ch.chorus.write_pos;
    const std::uint32_t chorus_phase = ch.chorus.mod_phase;
    const std::int32_t comp_pos = ch.comp.write_pos;
    const float comp_gain = ch.comp.gain_left;
    EXPECT_EQ(chorus_pos, 512);
    h.render(128 * 10);
    EXPECT_EQ(ch.chorus.write_pos, chorus_pos);
    EXPECT_EQ(ch.chorus.mod_phase, chorus_phase);
    EXPECT_EQ(ch.comp.write_pos, comp_pos);
    EXPECT_EQ(ch.comp.gain_left, comp_gain);
    // Its own chorus and compressor tails are not rendered either.
    EXPECT_LT(peak_of(h.render(128)), 1e-3);

    h.send({0x92, 69, 100});
    h.render(128);
    EXPECT_EQ(ch.chorus.write_pos, (chorus_pos + 128) & 2047);
    EXPECT_EQ(ch.comp.write_pos, (comp_pos + 128) % (ch.comp.lookahead + 1));
}

TEST(Sound, MasterHighCut127Bypasses) {
    for (int high : {127, 126}) {
        SynthHarness h;
        h.init({sine_patch()}, globals_build({{"high_cut", high}}));
        play_note(h, 4096);
        if (high == 127) {
            EXPECT_EQ(h.synth->master_cut.high_coef, 1.0f);
            EXPECT_EQ(h.synth->master_cut.high_left, 0.0f);  // the stage never ran
        } else {
            EXPECT_EQ(h.synth->master_cut.high_coef, 0.98443603515625f);
            EXPECT_NE(h.synth->master_cut.high_left, 0.0f);
        }
    }
}

TEST(Sound, ReverbFirstEchoArrivesAtTheCombLength) {
    // The dry sine is panned hard left, so the right side carries only the reverb.
    // Its four combs take the send as +x, −x, +x, −x and cancel until the first
    // right comb line (1327 samples) comes round.
    SynthHarness h;
    h.init({sine_patch({{"pan", 0}, {"reverb_send", 127}})},
           globals_build({{"reverb.volume", 127}, {"reverb.damping", 127}}));
    const std::vector<float> out = play_note(h, 4096);
    const std::vector<float> right = side_of(out, 1, 0, 4096);
    EXPECT_LT(peak_of(std::vector<float>(right.begin(), right.begin() + 1327)), 1e-4);
    EXPECT_GT(peak_of(std::vector<float>(right.begin() + 1327, right.begin() + 1400)), 0.01);
}

TEST(Sound, DeterministicWithPinnedLfoSeeds) {
    // Sample-and-hold LFOs on pan and cutoff, noise on oscillator 2, chorus.
    PatchDesc p = sine_patch({{"osc2.mode", 4},
                              {"osc2.volume", 40},
                              {"filter1.mode", 1},
                              {"filter1.cutoff", 90},
                              {"lfo1.shape", 4},
                              {"lfo1.rate", 100},
                              {"lfo1.amplitude", 100},
                              {"lfo2.shape", 4},
                              {"lfo2.rate", 90},
                              {"lfo2.amplitude", 60},
                              {"chorus.amount", 90},
                              {"chorus.depth", 40},
                              {"reverb_send", 60}});
    patch_mod(p, "lfo1", 127, "pan");
    patch_mod(p, "lfo2", 96, "filter1.cutoff");
    const GlobalParams g = globals_build({{"reverb.volume", 80}});
    auto run = [&](std::uint32_t seed) {
        SynthHarness h;
        h.map = patch_map_build({p});
        synth_init(h.synth.get(), h.map.data(), 44100);
        synth_pin_lfo_seed(h.synth.get(), seed);
        synth_set_globals(h.synth.get(), g.v);
        synth_unpin_lfo_seed(h.synth.get());
        h.send({0x90, 60, 100, 67, 90, 0x91, 64, 100});
        std::vector<float> out = h.render(30000);
        h.send({0x80, 60, 0});
        const std::vector<float> more = h.render(20000);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const std::vector<float> a = run(7), b = run(7), c = run(8);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    EXPECT_NE(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(float)));  // the seed matters
}

}  // namespace
