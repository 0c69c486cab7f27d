#include "synth/units/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/support/unit_params.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kAlmostOne = 1.0f - 1.0f / 8388608.0f;  // frac(0xFFFFFFFF)

struct LfoSettings {
    float shape = 0, key_sync = 0, one_shot = 0, rate = 64, phase = 0, polarity = 0,
          amplitude = 128;
};

LfoSeeds g_seeds{};  // make_lfo's seeds

Lfo make_lfo(const LfoSettings& p) {
    Lfo lfo{};
    lfo_reset(lfo, g_seeds);
    const float v[7] = {p.shape, p.key_sync, p.one_shot, p.rate, p.phase, p.polarity, p.amplitude};
    lfo_setup(lfo, params_from<::LfoParams>(v));
    return lfo;
}

// The shape value (amplitude 1, positive) at a given phase.
float value_at(float shape, uint32_t phase) {
    LfoSettings p;
    p.shape = shape;
    p.amplitude = 1;
    Lfo lfo = make_lfo(p);
    lfo.phase = phase;
    lfo.last_phase = phase;
    lfo_tick(lfo);
    return lfo.output;
}

// Pins the sample-and-hold seed for a test and releases it afterwards.
struct PinnedSeed : ::testing::Test {
    PinnedSeed() { lfo_pin_seed(g_seeds, 0x12345678u); }
    ~PinnedSeed() override { lfo_unpin_seed(g_seeds); }
};

}  // namespace

// Rate maps to 2^(10 (v/128 - 1)) * 2^30 per block: a cycle of 4096 blocks at
// 0, 128 at 64, 4 at 128.
TEST(Lfo, RatePeriodsInBlocks) {
    struct Case {
        float rate;
        uint32_t increment;
        int period;
    };
    for (const Case& c :
         {Case{0, 1u << 20, 4096}, Case{64, 1u << 25, 128}, Case{128, 1u << 30, 4}}) {
        LfoSettings p;
        p.rate = c.rate;
        Lfo lfo = make_lfo(p);
        EXPECT_EQ(lfo.increment, c.increment);
        // The saw restarts at 0 once per period.
        int restarts = 0, first = -1, second = -1;
        for (int b = 0; b < 2 * c.period + 1; ++b) {
            lfo_tick(lfo);
            if (lfo.output == 0.0f) {
                if (restarts == 0) first = b;
                if (restarts == 1) second = b;
                ++restarts;
            }
        }
        EXPECT_EQ(restarts, 3) << "rate " << c.rate;
        EXPECT_EQ(second - first, c.period) << "rate " << c.rate;
    }
}

TEST(Lfo, ShapeValuesAtKnownPhases) {
    struct Case {
        float shape;
        uint32_t phase;
        float want;
    };
    const Case cases[] = {
        {lfo_saw, 0u, 0.0f},
        {lfo_saw, 0x40000000u, 0.25f},
        {lfo_saw, 0xC0000000u, 0.75f},
        {lfo_saw, 0xFFFFFFFFu, kAlmostOne},
        {lfo_triangle, 0u, 0.0f},
        {lfo_triangle, 0x20000000u, 0.25f},
        {lfo_triangle, 0x40000000u, 0.5f},
        {lfo_triangle, 0x7FFFFFFFu, kAlmostOne},                // 2 * phase = 0xFFFFFFFE
        {lfo_triangle, 0x80000000u, kAlmostOne},                // NOT 0
        {lfo_triangle, 0xC0000000u, 0.5f - 1.0f / 8388608.0f},  // NOT 0x80000000
        {lfo_triangle, 0xFFFFFFFFu, 0.0f},                      // NOT 0xFFFFFFFE = 1
        {lfo_pulse, 0u, 0.0f},
        {lfo_pulse, 0x7FFFFFFFu, 0.0f},
        {lfo_pulse, 0x80000000u, kAlmostOne},
        {lfo_pulse, 0xFFFFFFFFu, kAlmostOne},
        {5, 0x40000000u, 0.25f},  // shapes 5..7 are saws
        {7, 0xC0000000u, 0.75f},
        {8, 0x40000000u, 0.25f},       // low three bits: 8 is a saw
        {9, 0x80000000u, kAlmostOne},  // 9 & 7 = triangle
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_at(c.shape, c.phase), c.want)
            << "shape " << c.shape << " phase " << c.phase;
    }
    // The sine runs from 0.5 through 1 at a quarter cycle and 0 at three quarters.
    for (uint32_t phase : {0u, 0x20000000u, 0x40000000u, 0x80000000u, 0xC0000000u, 0xE0000000u}) {
        const double want = 0.5 + 0.5 * std::sin(2 * kPi * phase / 4294967296.0);
        EXPECT_NEAR(value_at(lfo_sine, phase), want, 1e-5) << phase;
    }
}

// One-shot stops at the end of the first cycle: a saw just below its
// amplitude, a triangle at its bottom.
TEST(Lfo, OneShotStops) {
    struct Case {
        float shape;
        float want;
    };
    for (const Case& c : {Case{lfo_saw, 100.0f * kAlmostOne}, Case{lfo_triangle, 0.0f}}) {
        LfoSettings p;
        p.shape = c.shape;
        p.one_shot = 1;
        p.rate = 128;  // 4 blocks
        p.amplitude = 100;
        Lfo lfo = make_lfo(p);
        for (int b = 0; b < 4; ++b) lfo_tick(lfo);
        EXPECT_EQ(lfo.phase, 0xFFFFFFFFu);
        for (int b = 0; b < 50; ++b) {
            lfo_tick(lfo);
            ASSERT_EQ(lfo.output, c.want) << "shape " << c.shape << " block " << b;
        }
    }
    // Without one-shot the saw runs on.
    LfoSettings p;
    p.rate = 128;
    Lfo lfo = make_lfo(p);
    for (int b = 0; b < 5; ++b) lfo_tick(lfo);
    EXPECT_EQ(lfo.output, 0.0f);
}

// Over a full saw cycle of 128 blocks the output spans 0..a, -a..0 or
// -a/2..a/2, the saw reaching 127/128 of its span; any polarity other than 1
// and 2 acts as positive.
TEST(Lfo, PolarityRanges) {
    struct Case {
        float polarity;
        float low, high;
    };
    const float top = 100.0f * 127.0f / 128.0f;
    const Case cases[] = {
        {0, 0.0f, top},
        {1, -top, 0.0f},
        {2, -50.0f, top - 50.0f},
        {3, 0.0f, top},
    };
    for (const Case& c : cases) {
        LfoSettings p;
        p.polarity = c.polarity;
        p.amplitude = 100;
        p.rate = 64;
        Lfo lfo = make_lfo(p);
        float low = 1e9f, high = -1e9f;
        for (int b = 0; b < 128; ++b) {
            lfo_tick(lfo);
            low = std::min(low, lfo.output);
            high = std::max(high, lfo.output);
        }
        EXPECT_FLOAT_EQ(low, c.low) << "polarity " << c.polarity;
        EXPECT_FLOAT_EQ(high, c.high) << "polarity " << c.polarity;
    }
}

// Key sync restarts at the start phase, and the first output after it is the
// shape's value there; without key sync the phase runs on. Phase 128 is out
// of range and becomes a start phase of 0.
TEST(Lfo, KeySyncRestartsAtTheStartPhase) {
    LfoSettings p;
    p.key_sync = 1;
    p.phase = 32;  // a quarter cycle
    p.amplitude = 64;
    Lfo lfo = make_lfo(p);
    EXPECT_EQ(lfo.start_phase, 0x40000000u);
    for (int b = 0; b < 37; ++b) lfo_tick(lfo);
    lfo_note_on(lfo);
    EXPECT_EQ(lfo.phase, 0x40000000u);
    EXPECT_EQ(lfo.last_phase, 0xFFFFFFFFu);
    lfo_tick(lfo);
    EXPECT_EQ(lfo.output, 16.0f);  // saw 0.25 * 64

    p.key_sync = 0;
    lfo = make_lfo(p);
    for (int b = 0; b < 37; ++b) lfo_tick(lfo);
    const uint32_t before = lfo.phase;
    lfo_note_on(lfo);
    EXPECT_EQ(lfo.phase, before);

    p.phase = 128;
    EXPECT_EQ(make_lfo(p).start_phase, 0u);
}

// Sample-and-hold renews its seed once per cycle wrap with the generator
// seed * 0x0BB38435 + 0x3619636B; the seeds after 0x12345678, worked out by
// hand, are 0x956D2A43, 0xDD56AF4A, 0x7A2BD5BD.
TEST_F(PinnedSeed, SampleAndHoldDrawsOncePerWrap) {
    const uint32_t draws[] = {0x956D2A43u, 0xDD56AF4Au, 0x7A2BD5BDu};
    LfoSettings p;
    p.shape = lfo_sample_hold;
    p.rate = 128;  // 4 blocks a cycle
    p.amplitude = 1;
    Lfo lfo = make_lfo(p);
    EXPECT_EQ(lfo.seed, 0x12345678u);
    // The first cycle holds the reset seed; each wrap draws the next one.
    for (int b = 0; b < 12; ++b) {
        lfo_tick(lfo);
        const uint32_t seed = b < 4 ? 0x12345678u : draws[b / 4 - 1];
        ASSERT_EQ(lfo.output, static_cast<float>(seed >> 9) / 8388608.0f) << "block " << b;
    }
    // A key-synced note-on draws at its next tick, mid-cycle.
    lfo.key_sync = 1;
    lfo.start_phase = 0x50000000u;
    lfo_note_on(lfo);
    lfo_tick(lfo);
    EXPECT_EQ(lfo.seed, draws[2]);
    EXPECT_EQ(lfo.output, static_cast<float>(draws[2] >> 9) / 8388608.0f);
}

// A pin belongs to one source of seeds: another one, reset in between, still
// draws varying seeds, and the pinned one keeps its value.
TEST(Lfo, UnpinnedResetSeedsVaryBesideAPinnedSource) {
    LfoSeeds free_seeds{}, pinned{};
    lfo_pin_seed(pinned, 7u);
    std::set<uint32_t> seeds;
    for (int i = 0; i < 16; ++i) {
        Lfo lfo{}, other{};
        lfo_reset(lfo, free_seeds);
        lfo_reset(other, pinned);
        seeds.insert(lfo.seed);
        EXPECT_EQ(other.seed, 7u);
        EXPECT_EQ(lfo.phase, 0u);
        EXPECT_EQ(lfo.last_phase, 0u);
    }
    EXPECT_EQ(seeds.size(), 16u);
}

namespace {

bool normal_or_zero(float v) {
    const int k = std::fpclassify(v);
    return k == FP_ZERO || k == FP_NORMAL;
}

}  // namespace

// Ten minutes of blocks with every shape and every parameter at 0 and at 128,
// with note-ons now and then: outputs and state stay finite and normal.
TEST(Lfo, TenMinutesOfExtremeParametersStayFiniteAndNormal) {
    const int blocks = 10 * 60 * 44100 / 128;
    for (int shape = 0; shape < 8; ++shape) {
        for (float extreme : {0.0f, 128.0f}) {
            const float v[7] = {
                static_cast<float>(shape), extreme, extreme, extreme, extreme, extreme, extreme};
            Lfo lfo{};
            lfo_reset(lfo, g_seeds);
            for (int b = 0; b < blocks; ++b) {
                lfo_setup(lfo, params_from<::LfoParams>(v));
                if (b % 5003 == 0) lfo_note_on(lfo);
                lfo_tick(lfo);
                ASSERT_TRUE(normal_or_zero(lfo.output) && normal_or_zero(lfo.amplitude) &&
                            normal_or_zero(lfo.offset))
                    << "shape " << shape << " params " << extreme << " block " << b;
            }
        }
    }
}
