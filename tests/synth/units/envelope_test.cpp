#include "synth/units/envelope.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/unit_params.h"

namespace {

struct EnvSettings {
    float attack = 0, decay = 0, sustain = 128, rate = 64, release = 0, volume = 128;
};

Envelope make_env(const EnvSettings& p) {
    Envelope env{};
    env_reset(env);
    const float v[6] = {p.attack, p.decay, p.sustain, p.rate, p.release, p.volume};
    env_setup(env, params_from<::EnvParams>(v));
    return env;
}

// Ticks until the state differs from `state` (at most `limit`).
int ticks_while(Envelope& env, int32_t state, int gate, int limit = 100000) {
    int ticks = 0;
    while (env.state == state && ticks < limit) {
        env_tick(env, gate);
        ++ticks;
    }
    return ticks;
}

}  // namespace

// Attack adds 2^(7 - 0.09375 v) per block up to 128: one block at 0, 64 at
// 64, and 128 * 2^4.90625 = 3838.3, so 3839 at 127.
TEST(Envelope, AttackBlockCounts) {
    struct Case {
        float attack;
        int blocks;
    };
    for (const Case& c : {Case{0, 1}, Case{64, 64}, Case{127, 3839}}) {
        EnvSettings p;
        p.attack = c.attack;
        p.decay = 100;
        Envelope env = make_env(p);
        env_tick(env, 1);
        EXPECT_EQ(env.state, c.blocks == 1 ? env_decay : env_attack);
        const int blocks = 1 + ticks_while(env, env_attack, 1);
        EXPECT_EQ(blocks, c.blocks) << "attack " << c.attack;
        EXPECT_EQ(env.level, 128.0f);
        EXPECT_EQ(env.state, env_decay);
    }
    // Half way through attack 64 the level is exactly 64.
    EnvSettings p;
    p.attack = 64;
    p.volume = 32;
    Envelope env = make_env(p);
    for (int i = 0; i < 32; ++i) env_tick(env, 1);
    EXPECT_EQ(env.level, 64.0f);
    EXPECT_EQ(env.output, 16.0f);  // level * volume / 128
}

// Decay multiplies by 1 - 2^(-11 v / 128) per block until the sustain level:
// decay 64 from 128 to 64 takes ln 0.5 / ln(1 - 2^-5.5) = 31.02 -> 32 blocks.
// With sustain level 0 it ends below 2^-13: decay 32 takes 86.14 -> 87 blocks.
TEST(Envelope, DecayStopsAtSustainOrEndsAtZero) {
    EnvSettings p;
    p.decay = 64;
    p.sustain = 64;
    Envelope env = make_env(p);
    env_tick(env, 1);  // attack 0: straight to 128
    EXPECT_EQ(ticks_while(env, env_decay, 1), 32);
    EXPECT_EQ(env.state, env_sustain);
    EXPECT_EQ(env.level, 64.0f);

    p.decay = 32;
    p.sustain = 0;
    env = make_env(p);
    env_tick(env, 1);
    EXPECT_EQ(ticks_while(env, env_decay, 1), 87);
    EXPECT_EQ(env.state, env_off);
    EXPECT_EQ(env.level, 0.0f);

    // Decay 0 drops to the sustain level in one block.
    p.decay = 0;
    p.sustain = 90;
    env = make_env(p);
    env_tick(env, 1);
    env_tick(env, 1);
    EXPECT_EQ(env.state, env_sustain);
    EXPECT_EQ(env.level, 90.0f);
}

// Sustain multiplies by 2^((v - 64) * 0.0019375) per block. Rate 0 fades from
// 64 to 2^-13 in 19 / 0.124 = 153.2 -> 154 blocks and ends the note; rate 127
// rises from 64 to 128 in 1 / 0.1220625 = 8.19 -> 9 blocks and stays; 64 holds.
TEST(Envelope, SustainRateAboveAndBelowSixtyFour) {
    struct Case {
        float rate;
        int blocks;
        int32_t state;
        float level;
    };
    const Case cases[] = {
        {0, 154, env_off, 0.0f},
        {127, 9, env_sustain, 128.0f},
        {64, 0, env_sustain, 64.0f},
    };
    for (const Case& c : cases) {
        EnvSettings p;
        p.sustain = 64;
        p.rate = c.rate;
        Envelope env = make_env(p);
        env_tick(env, 1);  // to 128
        env_tick(env, 1);  // decay 0: to 64, sustain
        ASSERT_EQ(env.state, env_sustain);
        int blocks = 0;
        if (c.rate == 64) {
            for (int i = 0; i < 1000; ++i) env_tick(env, 1);
        } else {
            while (blocks < 10000 && env.state == env_sustain && env.level < 128.0f) {
                env_tick(env, 1);
                ++blocks;
            }
        }
        EXPECT_EQ(blocks, c.blocks) << "rate " << c.rate;
        EXPECT_EQ(env.state, c.state) << "rate " << c.rate;
        EXPECT_EQ(env.level, c.level) << "rate " << c.rate;
        if (c.state == env_sustain) {  // and stays there
            for (int i = 0; i < 100; ++i) env_tick(env, 1);
            EXPECT_EQ(env.level, c.level) << "rate " << c.rate;
        }
    }
}

// Release 100 multiplies by 1 - 2^-8.59375: from 100 to 2^-13 takes 5253.7 ->
// 5254 blocks. Release 0 ends at once. The release starts in the same tick
// that sees the gate fall, from any sounding state.
TEST(Envelope, ReleaseFromEveryStateAndItsLength) {
    EnvSettings p;
    p.sustain = 100;
    p.release = 100;
    Envelope env = make_env(p);
    env_tick(env, 1);
    env_tick(env, 1);
    ASSERT_EQ(env.state, env_sustain);
    EXPECT_EQ(ticks_while(env, env_sustain, 0), 1);
    EXPECT_EQ(env.state, env_release);
    EXPECT_EQ(1 + ticks_while(env, env_release, 0), 5254);
    EXPECT_EQ(env.state, env_off);
    EXPECT_EQ(env.output, 0.0f);

    struct Case {
        float attack, decay;
        int held;  // blocks with the gate before it falls
        int32_t state_before;
    };
    const Case cases[] = {{64, 0, 10, env_attack}, {0, 64, 3, env_decay}};
    for (const Case& c : cases) {
        p = EnvSettings{};
        p.attack = c.attack;
        p.decay = c.decay;
        p.sustain = 10;
        p.release = 0;  // factor 0: off in the same tick
        env = make_env(p);
        for (int i = 0; i < c.held; ++i) env_tick(env, 1);
        ASSERT_EQ(env.state, c.state_before);
        env_tick(env, 0);
        EXPECT_EQ(env.state, env_off);
        EXPECT_EQ(env.level, 0.0f);
    }
}

// A level of exactly 2^-13 after the multiplication counts as finished; one
// just above keeps sounding.
TEST(Envelope, TheEndIsAtTwoToTheMinusThirteen) {
    Envelope env = make_env(EnvSettings{});
    env.state = env_release;
    env.release_factor = 0.5f;
    env.level = 0.000244140625f;  // 2^-12
    env_tick(env, 0);
    EXPECT_EQ(env.state, env_off);
    EXPECT_EQ(env.level, 0.0f);

    env.state = env_release;
    env.level = std::nextafter(0.000244140625f, 1.0f);
    env_tick(env, 0);
    EXPECT_EQ(env.state, env_release);
    EXPECT_GT(env.level, ENV_END_LEVEL);

    // The same end applies in sustain.
    env.state = env_sustain;
    env.sustain_factor = 0.5f;
    env.level = 0.000244140625f;
    env_tick(env, 1);
    EXPECT_EQ(env.state, env_off);
}

// A gate during release (a new note on the voice) attacks from the current
// level in the same tick.
TEST(Envelope, RetriggerFromReleaseContinuesFromTheLevel) {
    EnvSettings p;
    p.attack = 64;  // +2 per block
    p.release = 64;
    Envelope env = make_env(p);
    env.state = env_release;
    env.level = 50.0f;
    env_tick(env, 1);
    EXPECT_EQ(env.state, env_attack);
    EXPECT_EQ(env.level, 52.0f);

    // From off a gate starts the attack at once; without one the level is cleared.
    env.state = env_off;
    env.level = 7.0f;
    env_tick(env, 0);
    EXPECT_EQ(env.level, 0.0f);
    env_tick(env, 1);
    EXPECT_EQ(env.state, env_attack);
    EXPECT_EQ(env.level, 2.0f);
}

namespace {

bool normal_or_zero(float v) {
    const int k = std::fpclassify(v);
    return k == FP_ZERO || k == FP_NORMAL;
}

}  // namespace

// Ten minutes of blocks (44100 Hz) with every parameter at 0 and at 128 and
// the gate held, then toggled: no field becomes NaN, infinite or subnormal.
TEST(Envelope, TenMinutesOfExtremeParametersStayFiniteAndNormal) {
    const int blocks = 10 * 60 * 44100 / 128;
    for (float extreme : {0.0f, 128.0f}) {
        const float v[6] = {extreme, extreme, extreme, extreme, extreme, extreme};
        Envelope env{};
        env_reset(env);
        for (int b = 0; b < blocks; ++b) {
            env_setup(env, params_from<::EnvParams>(v));
            const int gate = b < blocks / 2 ? 1 : (b / 997) & 1;
            env_tick(env, gate);
            const float fields[] = {env.output,         env.level,         env.attack_step,
                                    env.decay_factor,   env.sustain_level, env.sustain_factor,
                                    env.release_factor, env.gain};
            for (float f : fields) ASSERT_TRUE(normal_or_zero(f)) << extreme << " block " << b;
            ASSERT_GE(env.level, 0.0f);
            ASSERT_LE(env.level, 128.0f);
        }
    }
}
