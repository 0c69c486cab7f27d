// Voice set-up, note starts and rendering, with values worked out by hand.
#include "synth/units/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/patch.h"
#include "synth/units/numeric.h"
#include "tests/support/unit_params.h"

namespace {

// A neutral parameter vector: a sine on oscillator 1, organ envelope.
std::vector<float> neutral_params() {
    std::vector<float> v(PATCH_VOICE_PARAM_COUNT, 0.0f);
    v[PATCH_VOICE_PAN] = 64;
    v[PATCH_VOICE_TRANSPOSE] = 64;
    for (int o : {PATCH_VOICE_OSC1, PATCH_VOICE_OSC2, PATCH_VOICE_OSC3}) {
        v[o + 2] = 64;  // transpose
        v[o + 3] = 64;  // detune
        v[o + 4] = 64;  // colour
    }
    v[PATCH_VOICE_OSC1] = 3;  // sine
    v[PATCH_VOICE_OSC1 + 5] = 128;
    v[PATCH_VOICE_FILTER1 + 1] = v[PATCH_VOICE_FILTER2 + 1] = 127;
    v[PATCH_VOICE_BALANCE] = 64;
    v[PATCH_VOICE_DIST + 1] = 32;
    v[PATCH_VOICE_ENV1 + 2] = 127;  // sustain level
    v[PATCH_VOICE_ENV1 + 3] = 64;   // sustain rate: hold
    v[PATCH_VOICE_ENV1 + 5] = 128;  // volume 1
    v[PATCH_VOICE_ENV2 + 3] = 64;
    return v;
}

struct VoiceTest : ::testing::Test {
    LfoSeeds seeds{};
    void SetUp() override {
        voice = Voice{};
        voice_init(voice, seeds);
        params = neutral_params();
    }
    Voice voice;
    std::vector<float> params;
};

TEST_F(VoiceTest, PanAndBalance) {
    struct Case {
        float pan, balance;
        float left, right, g1, g2;
    };
    const Case cases[] = {
        {64, 64, std::sqrt(0.5f), std::sqrt(0.5f), 1.0f, 1.0f},
        {0, 32, 1.0f, 0.0f, 1.0f, 0.5f},
        {128, 96, 0.0f, 1.0f, 0.5f, 1.0f},
        {32, 0, std::sqrt(0.75f), 0.5f, 1.0f, 0.0f},
        {96, 127, 0.5f, std::sqrt(0.75f), 1.0f / 64.0f, 1.0f},
        // 63.6 − 64 rounds to 0, so the upper formula holds: 1 − (−0.00625), 1.
        {64, 63.6f, std::sqrt(0.5f), std::sqrt(0.5f), 1.00625f, 1.0f},
    };
    for (const Case& c : cases) {
        params[PATCH_VOICE_PAN] = c.pan;
        params[PATCH_VOICE_BALANCE] = c.balance;
        voice_setup(voice, params_from<VoiceParams>(params.data()), synth_rate(44100));
        EXPECT_FLOAT_EQ(voice.pan_left, c.left) << c.pan;
        EXPECT_FLOAT_EQ(voice.pan_right, c.right) << c.pan;
        EXPECT_FLOAT_EQ(voice.filter1_gain, c.g1) << c.balance;
        EXPECT_FLOAT_EQ(voice.filter2_gain, c.g2) << c.balance;
    }
}

TEST_F(VoiceTest, TransposeRoutingAndKeySync) {
    params[PATCH_VOICE_TRANSPOSE] = 76;  // +12
    params[PATCH_VOICE_ROUTING] = 1.6f;
    params[PATCH_VOICE_KEY_SYNC] = 0.4f;
    voice_setup(voice, params_from<VoiceParams>(params.data()), synth_rate(44100));
    voice_note_on(voice, 57, 90, synth_rate(44100));
    EXPECT_EQ(voice.transpose, 12.0f);
    for (const Oscillator& o : voice.osc) EXPECT_EQ(o.pitch, 69.0f);
    EXPECT_EQ(voice.routing, 2);
    EXPECT_EQ(voice.key_sync, 0);
    EXPECT_EQ(voice.velocity, 90.0f);
    EXPECT_EQ(voice.gate, 1);
    // 130.8128 Hz · 2^(9/12) = 220 Hz at pitch 69 with no oscillator offset.
    EXPECT_NEAR(voice.osc[0].increment * 44100.0 / 4294967296.0, 220.0, 1e-3);
}

TEST_F(VoiceTest, NoteOnDuringReleaseContinuesOrRestarts) {
    params[PATCH_VOICE_ENV1 + 0] = 64;  // attack: 2^(7 − 6) = 2 per block
    params[PATCH_VOICE_ENV1 + 4] = 64;  // release: level halves roughly every 1.4 blocks
    for (int sync : {0, 2}) {
        SCOPED_TRACE(sync);
        voice = Voice{};
        voice_init(voice, seeds);
        params[PATCH_VOICE_KEY_SYNC] = static_cast<float>(sync);
        voice_setup(voice, params_from<VoiceParams>(params.data()), synth_rate(44100));
        voice_note_on(voice, 60, 100, synth_rate(44100));
        for (int b = 0; b < 70; ++b)
            voice_tick(voice, synth_rate(44100));  // 64 blocks of attack, then sustain
        voice_note_off(voice);
        voice_tick(voice, synth_rate(44100));
        voice_tick(voice, synth_rate(44100));
        ASSERT_EQ(voice.env[0].state, env_release);
        const float level = voice.env[0].level;
        ASSERT_GT(level, 10.0f);
        voice.osc[0].phase = 12345;
        voice_note_on(voice, 62, 100, synth_rate(44100));
        EXPECT_EQ(voice.env[0].state, env_attack);
        if (sync == 0) {
            EXPECT_EQ(voice.env[0].level, level);  // continues upwards from here
            EXPECT_EQ(voice.osc[0].phase, 12345u);
        } else {
            EXPECT_EQ(voice.env[0].level, 0.0f);  // restarts from silence
            EXPECT_EQ(voice.osc[0].phase, 0u);
            EXPECT_EQ(voice.amp, 0.0f);
        }
        voice_tick(voice, synth_rate(44100));
        EXPECT_EQ(voice.env[0].level, (sync == 0 ? level : 0.0f) + 2.0f);
    }
}

TEST_F(VoiceTest, AmplitudeRampsLinearlyOverTheBlock) {
    params[PATCH_VOICE_ENV1 + 0] = 0;  // attack in one block: full level after the first tick
    params[PATCH_VOICE_KEY_SYNC] = 2;
    voice_setup(voice, params_from<VoiceParams>(params.data()), synth_rate(44100));
    voice_note_on(voice, 69, 100, synth_rate(44100));
    voice_tick(voice, synth_rate(44100));
    EXPECT_EQ(voice.amp_step, 1.0f / 128.0f);  // from 0 to 128/128 over 128 samples

    // Pan hard left; the channel buffer gets s · 1 + d on the left, d on the right.
    params[PATCH_VOICE_PAN] = 0;
    voice_setup(voice, params_from<VoiceParams>(params.data()), synth_rate(44100));
    std::vector<float> work(280), second(280), channel(2 * 128, 0.0f);
    const VoiceBuffers buffers{work.data(), second.data(), nullptr, nullptr};
    voice_render(voice, channel.data(), 128, buffers, synth_rate(44100));
    EXPECT_NEAR(voice.amp, 1.0f, 1e-6f);
    // The sine starts at phase 0 and passes the voice's DC blocker
    // (y = x − x1 + a·y1, a = 1 − 126/44100) before the amplitude i/128.
    const double a = 1.0 - 126.0 / 44100.0;
    double x1 = 0.0, y1 = 0.0;
    for (int i = 0; i < 128; ++i) {
        const double x = std::sin(2 * M_PI * 220.0 * i / 44100.0);
        const double y = x - x1 + a * y1;
        x1 = x;
        y1 = y;
        EXPECT_EQ(channel[2 * i + 1], denormal_offset);
        EXPECT_NEAR(channel[2 * i], (i / 128.0) * y, 1e-4) << i;
    }
}

}  // namespace
