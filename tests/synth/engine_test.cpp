// Block handout, command processing, voice allocation and per-block
// parameter rebuild of the synth instance.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "synth/synth.h"
#include "tests/support/unit_params.h"
#include "tests/synth/synth_harness.h"

namespace {

// Programs: polyphony 64, 16, 2, 1, 0 (malformed, must be ignored), 4. Each a
// sine on oscillator 1 with an organ envelope (held at full level, release 0).
std::vector<PatchDesc> allocation_patches() {
    std::vector<PatchDesc> patches;
    for (int poly : {64, 16, 2, 1, 0, 4}) {
        patches.push_back(patch_desc({{"osc1.mode", 3}, {"osc1.volume", 64}, {"polyphony", poly}}));
    }
    return patches;
}

struct EngineTest : ::testing::Test {
    void SetUp() override { h.init(allocation_patches()); }
    // Notes 0..63 on channel 0 (program 0): voices 0..63 with stamps 0..63.
    void fill_all_voices() {
        for (int n = 0; n < 64; ++n) h.send({0x90, n, 100});
    }
    SynthHarness h;
};

// ---------------------------------------------------------------------------
// Block handout

TEST_F(EngineTest, FramesAreHandedOutOfWholeBlocks) {
    h.send({0x90, 69, 100});
    SynthHarness twin;
    twin.init(allocation_patches());
    twin.send({0x90, 69, 100});

    const std::vector<float> a = h.render(50);
    EXPECT_EQ(h.synth->frames_left, 78u);  // one 128-frame block computed
    const std::vector<float> b = h.render(100);
    EXPECT_EQ(h.synth->frames_left, 106u);  // 78 handed out, then a new block for 22

    const std::vector<float> whole = twin.render(150);
    std::vector<float> joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    ASSERT_EQ(joined.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(joined[i], whole[i]) << i;
    EXPECT_GT(peak_of(whole), 0.05);
}

TEST_F(EngineTest, ZeroFramesComputesNothing) {
    std::vector<float> out(4, 7.0f);
    synth_render(h.synth.get(), out.data(), 0, nullptr, false);
    EXPECT_EQ(h.synth->frames_left, 0u);
    for (float v : out) EXPECT_EQ(v, 7.0f);
}

TEST_F(EngineTest, NoteOnMidBlockSoundsFromTheNextBlock) {
    h.render(50);
    h.send({0x90, 69, 100});
    EXPECT_LT(peak_of(h.render(78)), 1e-4);  // rest of the block computed before the note
    const std::vector<float> next = h.render(128);
    EXPECT_GT(peak_of(side_of(next, 0, 0, 128)), 0.05);
}

TEST_F(EngineTest, SplitOutputsWithAdd) {
    h.send({0x90, 69, 100});
    SynthHarness twin;
    twin.init(allocation_patches());
    twin.send({0x90, 69, 100});
    const std::vector<float> ref = twin.render(300);

    std::vector<float> left(300, 1.0f), right(300, 2.0f);
    synth_render(h.synth.get(), left.data(), 100, right.data(), true);
    synth_render(h.synth.get(), left.data() + 100, 200, right.data() + 100, true);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(left[i], 1.0f + ref[2 * i]) << i;
        ASSERT_EQ(right[i], 2.0f + ref[2 * i + 1]) << i;
    }
    // Interleaved with add.
    std::vector<float> inter(2 * 64, 0.5f);
    const std::vector<float> ref2 = twin.render(64);
    synth_render(h.synth.get(), inter.data(), 64, nullptr, true);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(inter[i], 0.5f + ref2[i]) << i;
}

TEST_F(EngineTest, OtherSampleRates) {
    // 48000 Hz: blocks of nearest(128 · 48000/44100 + 0.5) = 140 frames, same pitch.
    h.init(allocation_patches(), globals_build(), 48000);
    h.send({0x90, 69, 100});
    h.render(50);
    EXPECT_EQ(h.synth->frames_left, 90u);
    const std::vector<float> out = h.render(48000);
    EXPECT_NEAR(zero_crossing_frequency(side_of(out, 0, 4800, 43200), 48000.0), 220.0, 0.01);

    // A rate whose block would not fit the buffers renders with the 44100 Hz
    // constants (blocks of 128), whatever rate the instance had before, and
    // stays safe.
    synth_init(h.synth.get(), h.map.data(), 200000);
    h.send({0x90, 69, 100});
    h.render(10);
    EXPECT_EQ(h.synth->frames_left, 118u);
    for (float v : h.render(1000)) ASSERT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------------------
// Voice allocation

struct AllocCase {
    const char* what;
    std::function<void(EngineTest&)> play;
    int channel;         // whose newest voice is checked
    int expected_voice;  // the voice the last note on took
    int expected_owned;  // voices the channel owns afterwards
};

TEST_F(EngineTest, VoiceAllocationTable) {
    const AllocCase cases[] = {
        {"free voices, lowest first",
         [](EngineTest& t) {
             t.h.send({0x90, 60, 100, 62, 100});
         },
         0, 1, 2},
        {"lowest free voice after a freed gap",
         [](EngineTest& t) {
             t.h.send({0x90, 60, 100, 0x91, 60, 100, 0x90, 62, 100});  // v0 ch0, v1 ch1, v2 ch0
             t.h.send({0xC1, 1});                                      // frees v1
             t.h.send({0x92, 60, 100});
         },
         2, 1, 1},
        {"none free: oldest released anywhere",
         [](EngineTest& t) {
             t.fill_all_voices();
             t.h.send({0x80, 10, 0, 0x80, 5, 0});
             t.h.send({0xC1, 1, 0x91, 70, 100});
         },
         1, 5, 1},
        {"none free, none released: oldest anywhere",
         [](EngineTest& t) {
             t.fill_all_voices();
             t.h.send({0xC1, 1, 0x91, 70, 100});
         },
         1, 0, 1},
        {"at the limit: own oldest released, not free or older foreign voices",
         [](EngineTest& t) {
             t.h.send({0x91, 50, 100, 0x81, 50, 0});                    // v0 on channel 1, released
             t.h.send({0xC0, 2, 0x90, 60, 100, 62, 100, 0x80, 62, 0});  // v1, v2; v2 released
             t.h.send({0x90, 64, 100});
         },
         0, 2, 2},
        {"at the limit: own oldest held",
         [](EngineTest& t) {
             t.h.send({0xC0, 2, 0x90, 60, 100, 62, 100, 64, 100});
         },
         0, 0, 2},
        {"equal stamps: the lowest voice number",
         [](EngineTest& t) {
             t.fill_all_voices();
             t.h.synth->voice_stamp[0] = 100;
             t.h.synth->voice_stamp[9] = 0;
             t.h.synth->voice_stamp[4] = 0;
             t.h.send({0xC1, 1, 0x91, 70, 100});
         },
         1, 4, 1},
        {"polyphony 1, legato: steals its own held voice",
         [](EngineTest& t) {
             t.h.send({0x91, 40, 100, 0xC0, 3, 0x90, 60, 100, 62, 100});
         },
         0, 1, 1},
        {"polyphony 1 after a release",
         [](EngineTest& t) {
             t.h.send({0xC0, 3, 0x90, 60, 100, 0x80, 60, 0, 0x91, 40, 100, 0x90, 62, 100});
         },
         0, 0, 1},
        {"polyphony 4: fifth note steals within the channel",
         [](EngineTest& t) {
             t.h.send({0xC0, 5, 0x90, 60, 100, 61, 100, 62, 100, 63, 100, 0x80, 62, 0});
             t.h.send({0x90, 64, 100});
         },
         0, 2, 4},
    };
    for (const AllocCase& c : cases) {
        h.init(allocation_patches());
        c.play(*this);
        EXPECT_EQ(h.synth->newest_voice[c.channel], c.expected_voice) << c.what;
        EXPECT_EQ(h.synth->voice_owner[c.expected_voice], c.channel) << c.what;
        EXPECT_EQ(h.owned_by(c.channel), c.expected_owned) << c.what;
        EXPECT_EQ(h.synth->voices[c.expected_voice].gate, 1) << c.what;
    }
}

TEST_F(EngineTest, StampsCountAllocations) {
    h.send({0x90, 60, 100, 62, 100, 0x91, 60, 100});
    EXPECT_EQ(h.synth->alloc_counter, 3u);
    EXPECT_EQ(h.synth->voice_stamp[0], 0u);
    EXPECT_EQ(h.synth->voice_stamp[2], 2u);
    EXPECT_EQ(h.synth->voices[1].note, 62);
    EXPECT_EQ(h.synth->voices[1].velocity, 100.0f);
}

TEST_F(EngineTest, NoteOffReleasesTheLowestHeldMatchingVoice) {
    h.send({0x90, 60, 100, 60, 90, 62, 100});  // re-struck 60 on v0 and v1
    h.send({0x80, 60, 0});
    EXPECT_EQ(h.synth->voices[0].gate, 0);
    EXPECT_EQ(h.synth->voices[1].gate, 1);
    h.send({0x90, 60, 0});  // velocity 0 is a note off
    EXPECT_EQ(h.synth->voices[1].gate, 0);
    EXPECT_EQ(h.synth->voices[2].gate, 1);
    h.send({0x91, 62, 0});  // another channel's note: nothing
    EXPECT_EQ(h.synth->voices[2].gate, 1);
    EXPECT_EQ(h.owned_by(0), 3);  // released voices stay owned until their envelope ends
    h.render(1);
    EXPECT_EQ(h.owned_by(0), 1);  // release 0: ended in the next block
    EXPECT_EQ(h.synth->voice_owner[2], 0);
}

TEST_F(EngineTest, RunningStatusWithinAndAcrossBuffers) {
    h.send({0x90, 60, 100, 62, 100});
    EXPECT_EQ(h.owned_by(0), 2);
    h.send({64, 100});  // the running status carries over to the next buffer
    EXPECT_EQ(h.owned_by(0), 3);
    EXPECT_EQ(h.synth->voices[2].note, 64);
}

TEST_F(EngineTest, DataBeforeAnyStatusEndsTheBuffer) {
    h.send({60, 100, 0x90, 62, 100});
    EXPECT_EQ(h.owned_by(0), 0);
}

TEST_F(EngineTest, PitchBendAndPressureAreConsumedAndIgnored) {
    h.send({0xE0, 60, 100, 0x90, 60, 100, 0xE0, 62, 100, 64, 100});
    EXPECT_EQ(h.owned_by(0), 1);
    h.send({0xA0, 61, 100, 0xD0, 61, 0x90, 65, 100});
    EXPECT_EQ(h.owned_by(0), 2);
    EXPECT_EQ(h.synth->voices[1].note, 65);
}

TEST_F(EngineTest, ResetMidBuffer) {
    h.send({0xB0, 7, 10, 0x90, 60, 100, 0xFF, 0x90, 62, 100});
    EXPECT_EQ(h.owned_by(0), 1);
    EXPECT_EQ(h.synth->voices[0].note, 62);
    EXPECT_EQ(h.synth->alloc_counter, 1u);
    EXPECT_EQ(h.synth->channel_bytes[0][7], 127);
    EXPECT_EQ(h.synth->globals.high_cut, 0.0f);  // globals cleared until set again
    EXPECT_EQ(h.synth->patch_map, h.map.data());

    // A data byte right after the reset ends processing.
    h.init(allocation_patches());
    h.send({0x90, 60, 100, 0xFF, 62, 100, 0x90, 64, 100});
    EXPECT_EQ(h.owned_by(0), 0);
    EXPECT_EQ(h.synth->running_status, 0u);
}

TEST_F(EngineTest, ControllersStoreAndSoundControllersAct) {
    h.send({0xB3, 1, 11, 7, 77, 0, 5, 8, 5, 119, 5, 121, 5, 122, 5});
    EXPECT_EQ(h.synth->channel_bytes[3][1], 11);
    EXPECT_EQ(h.synth->channel_bytes[3][7], 77);
    EXPECT_EQ(h.synth->channel_bytes[3][0], 0);
    for (int m = 2; m <= 6; ++m) EXPECT_EQ(h.synth->channel_bytes[3][m], 0);

    // 123: all notes off, the voices ring out (release 0: gone after one block).
    h.send({0x90, 60, 100, 62, 100, 64, 100, 65, 100, 0x91, 60, 100});
    h.send({0xB0, 123, 0});
    EXPECT_EQ(h.owned_by(0), 4);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(h.synth->voices[v].gate, 0);
    EXPECT_EQ(h.synth->voices[4].gate, 1);
    h.render(1);
    EXPECT_EQ(h.owned_by(0), 0);
    EXPECT_EQ(h.owned_by(1), 1);

    // 120: all sound off, the voices are free at once.
    h.render(127);
    h.send({0x90, 60, 100, 62, 100, 64, 100, 65, 100});
    h.send({0xB0, 120, 0});
    EXPECT_EQ(h.owned_by(0), 0);
    EXPECT_EQ(h.owned_by(1), 1);
    EXPECT_EQ(h.synth->voices[0].env[0].state, env_off);
}

TEST_F(EngineTest, ProgramChange) {
    h.send({0xB0, 1, 9, 6, 9, 7, 50, 0x90, 60, 100, 62, 100});
    h.send({0xC0, 0});  // the same program: voices keep sounding, controllers 1..6 cleared
    EXPECT_EQ(h.owned_by(0), 2);
    EXPECT_EQ(h.synth->channel_bytes[0][1], 0);
    EXPECT_EQ(h.synth->channel_bytes[0][6], 0);
    EXPECT_EQ(h.synth->channel_bytes[0][7], 50);
    h.send({0xC0, 5});  // another program: voices freed at once, not released
    EXPECT_EQ(h.owned_by(0), 0);
    EXPECT_EQ(h.synth->voices[0].gate, 1);
    EXPECT_EQ(h.synth->channel_bytes[0][0], 5);
}

TEST_F(EngineTest, BadInputIsIgnoredSafely) {
    // Programs beyond the map and a patch with polyphony 0: notes ignored.
    h.send({0xC0, 50, 0x90, 60, 100, 0xC1, 4, 0x91, 60, 100});
    EXPECT_EQ(h.owned_by(0), 0);
    EXPECT_EQ(h.owned_by(1), 0);
    // Stray data after a system status is skipped.
    h.send({0xF5, 1, 2, 3, 0x92, 60, 100, 0xF8, 4, 62, 100, 0x92, 64, 100});
    EXPECT_EQ(h.owned_by(2), 2);
    // A message cut short by a status byte is dropped; the status byte counts.
    h.send({0x93, 60, 0xB3, 7, 20});
    EXPECT_EQ(h.owned_by(3), 0);
    EXPECT_EQ(h.synth->channel_bytes[3][7], 20);
    h.send({0x93, 60});  // cut short by the end of the buffer
    EXPECT_EQ(h.owned_by(3), 0);
    for (float v : h.render(512)) ASSERT_TRUE(std::isfinite(v));

    // A full-size buffer that lacks its terminator is read up to its 4096th byte
    // and no further (the sanitizer build checks the bound): 1365 note ons and
    // the first byte of one more.
    std::vector<std::uint8_t> unterminated(4096);
    for (std::size_t i = 0; i < unterminated.size(); ++i) {
        const std::uint8_t pattern[3] = {0x94, static_cast<std::uint8_t>(i / 3 % 128), 100};
        unterminated[i] = pattern[i % 3];
    }
    synth_process(h.synth.get(), unterminated.data());
    EXPECT_EQ(h.synth->alloc_counter, 2u + 1365u);
    EXPECT_EQ(h.owned_by(4), 64);

    // No patch map at all.
    synth_init(h.synth.get(), nullptr, 44100);
    h.send({0x90, 60, 100});
    EXPECT_EQ(h.owned_by(0), 0);
    for (float v : h.render(256)) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(EngineTest, SpeechHooksOnChannel15) {
    SpeechSynth& sp = h.synth->speech;
    sp.note_hold = 1;
    h.send({0x9F, 60, 100});
    EXPECT_EQ(sp.note_hold, 0);
    sp.release_hold = 1;
    h.send({0x8F, 60, 0});
    EXPECT_EQ(sp.release_hold, 0);
    sp.release_hold = 1;
    h.send({0xBF, 125, 0});
    EXPECT_EQ(sp.release_hold, 0);
    h.send({0xBF, 5, 0});
    EXPECT_FLOAT_EQ(sp.formant_scale, std::sqrt(0.5f));
    sp.note_hold = 1;
    h.send({0x9E, 60, 100});  // other channels do not reach the speech voice
    EXPECT_EQ(sp.note_hold, 1);
}

// ---------------------------------------------------------------------------
// Parameter rebuild through the modulation matrix

TEST(EngineModulation, ChannelVolumeOfTheWorkedExample) {
    PatchDesc p = patch_desc({{"volume", 19}, {"polyphony", 1}});
    patch_mod(p, "cc7", 127, "volume");
    SynthHarness h;
    h.init({p});
    h.send({0xB0, 7, 100, 0xB4, 7, 0});
    h.render(1);
    EXPECT_EQ(values_of(h.synth->channel_params[0])[PATCH_CHANNEL_VOLUME], 117.4375f);
    EXPECT_EQ(values_of(h.synth->channel_params[4])[PATCH_CHANNEL_VOLUME], 19.0f);
    EXPECT_EQ(values_of(h.synth->channel_params[5])[PATCH_CHANNEL_VOLUME],
              128.0f);  // 19 + 125.02 clamps
    EXPECT_FLOAT_EQ(h.synth->channels[0].volume, 0.6f * 117.4375f / 128.0f);
}

TEST(EngineModulation, ChannelEntriesFollowTheNewestVoice) {
    // Velocity onto the reverb send (a channel parameter) and onto pan (a voice one).
    PatchDesc p = patch_desc({{"reverb_send", 0}, {"pan", 0}, {"env1.release", 0}});
    patch_mod(p, "velocity", 96, "reverb_send");
    patch_mod(p, "velocity", 96, "pan");
    SynthHarness h;
    h.init({p});
    h.render(1);  // voice 0 has velocity 0 before any note
    EXPECT_EQ(values_of(h.synth->channel_params[0])[PATCH_CHANNEL_REVERB_SEND], 0.0f);

    h.send({0x90, 60, 100, 62, 20});  // voices 0 and 1; voice 1 is the newest
    h.render(128);
    EXPECT_EQ(values_of(h.synth->channel_params[0])[PATCH_CHANNEL_REVERB_SEND], 10.0f);
    EXPECT_EQ(values_of(h.synth->voice_params[0])[PATCH_VOICE_PAN], 50.0f);
    EXPECT_EQ(values_of(h.synth->voice_params[1])[PATCH_VOICE_PAN], 10.0f);

    // The newest voice stays the source after it is freed...
    h.send({0x80, 62, 0});
    h.render(128);
    EXPECT_EQ(h.synth->voice_owner[1], -1);
    EXPECT_EQ(values_of(h.synth->channel_params[0])[PATCH_CHANNEL_REVERB_SEND], 10.0f);
    // ...and after another channel has taken it.
    h.send({0x91, 64, 90});
    h.render(128);
    EXPECT_EQ(h.synth->voice_owner[1], 1);
    EXPECT_EQ(values_of(h.synth->channel_params[0])[PATCH_CHANNEL_REVERB_SEND], 45.0f);
    EXPECT_EQ(values_of(h.synth->channel_params[1])[PATCH_CHANNEL_REVERB_SEND], 45.0f);
    // A channel that never had a voice reads voice 0.
    EXPECT_EQ(values_of(h.synth->channel_params[7])[PATCH_CHANNEL_REVERB_SEND], 50.0f);
}

TEST(EngineModulation, KeyAndEnvelopeSourcesPerVoice) {
    PatchDesc p = patch_desc({{"osc2.volume", 10}, {"osc3.volume", 0}, {"env2.volume", 64}});
    patch_mod(p, "key", 127, "osc2.volume");
    patch_mod(p, "env2", 96, "osc3.volume");
    SynthHarness h;
    h.init({p});
    h.send({0x90, 48, 100, 60, 100});
    h.render(128);  // the sources of a block are those of the voice's previous tick
    EXPECT_EQ(values_of(h.synth->voice_params[0])[PATCH_VOICE_OSC2 + 5], 10.0f);
    EXPECT_EQ(values_of(h.synth->voice_params[1])[PATCH_VOICE_OSC2 + 5], 10.0f + 24.0f * 0.984375f);
    EXPECT_EQ(values_of(h.synth->voice_params[1])[PATCH_VOICE_OSC3 + 5], 0.0f);
    h.render(128);
    // Envelope 2 reached 128 · 64/128 = 64 in the first block: 64 · 0.5.
    EXPECT_EQ(values_of(h.synth->voice_params[1])[PATCH_VOICE_OSC3 + 5], 32.0f);
}

}  // namespace
