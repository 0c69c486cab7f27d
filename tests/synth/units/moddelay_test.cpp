#include "synth/units/moddelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/signal_checks.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kRate = 44100;

// A modulated delay with its own lines, as the engine would set it up.
struct Unit {
    std::vector<float> left, right;
    ModDelay md{};

    Unit(int32_t length, const std::vector<float>& params)
        : left(length, 1.0f), right(length, 1.0f) {  // init must clear them
        md.line_left = left.data();
        md.line_right = right.data();
        md.mask = length - 1;
        moddelay_init(md);
        moddelay_setup(md, params_from<ModDelayParams>(params.data()), synth_rate(44100));
    }
};

using Noise = XorNoise<0x2468ACE1u>;

// Renders an impulse on both sides (frame 0) followed by silence.
std::vector<float> channel_impulse(Unit& unit, int frames) {
    std::vector<float> buf(2 * frames, 0.0f);
    buf[0] = buf[1] = 1.0f;
    for (int start = 0; start < frames; start += 128) {
        moddelay_render_channel(unit.md, buf.data() + 2 * start, std::min(128, frames - start));
    }
    return buf;
}

// Frames at which one side's output differs from the value `base` by more
// than 0.1, with the values found there.
std::vector<std::pair<int, float>> echoes(const std::vector<float>& buf, int side) {
    std::vector<std::pair<int, float>> found;
    for (size_t i = 1; 2 * i + side < buf.size(); ++i) {
        const float v = buf[2 * i + side];
        if (std::abs(v) > 0.1f) found.emplace_back(static_cast<int>(i), v);
    }
    return found;
}

TEST(ModDelay, InitClearsLinesPositionAndPhase) {
    Unit unit(MODDELAY_CHANNEL_LENGTH, {127, 64, 10, 10, 64, 0, 64});
    unit.md.write_pos = 5;
    unit.md.mod_phase = 99;
    moddelay_init(unit.md);
    EXPECT_EQ(unit.md.write_pos, 0);
    EXPECT_EQ(unit.md.mod_phase, 0u);
    for (float v : unit.left) ASSERT_EQ(v, 0.0f);
    for (float v : unit.right) ASSERT_EQ(v, 0.0f);
}

TEST(ModDelay, ImpulseArrivesAtTheBaseDelayRightOneSampleLater) {
    // Depth 0: the left side reads 8 v - 1 samples back, the right 8 v
    // (length 0: a whole line back on the right, one less on the left).
    struct Case {
        float left, right;
        int left_delay, right_delay;
    };
    const Case cases[] = {
        {10, 10, 79, 80}, {1, 127, 7, 1016}, {64, 3, 511, 24}, {0, 0, 2047, 2048}};
    for (const Case& c : cases) {
        Unit unit(MODDELAY_CHANNEL_LENGTH, {127, 64, c.left, c.right, 40, 0, 64});
        const std::vector<float> out = channel_impulse(unit, 3000);
        EXPECT_NEAR(out[0], 1.0f / 64, 1e-5);  // dry 1/64 at amount 127
        EXPECT_NEAR(out[1], 1.0f / 64, 1e-5);
        const auto l = echoes(out, 0), r = echoes(out, 1);
        ASSERT_EQ(l.size(), 1u) << "left " << c.left;
        ASSERT_EQ(r.size(), 1u) << "right " << c.right;
        EXPECT_EQ(l[0].first, c.left_delay);
        EXPECT_EQ(r[0].first, c.right_delay);
        EXPECT_NEAR(l[0].second, 63.0 / 64, 1e-4);  // wet 63/64
        EXPECT_NEAR(r[0].second, 63.0 / 64, 1e-4);
    }
}

TEST(ModDelay, ModulatorAddsWholeAndInterpolatedSamples) {
    // Depth 128 is 1023 samples; a quarter cycle puts the triangle at its
    // middle, 511.5 samples, split evenly over two reads. The right side at
    // half a cycle's offset sits just below the middle.
    Unit unit(MODDELAY_CHANNEL_LENGTH, {127, 64, 10, 10, 0, 128, 0});
    unit.md.mod_step = 0;  // hold the modulator still
    unit.md.mod_phase = 1u << 30;
    const std::vector<float> out = channel_impulse(unit, 1000);
    const auto l = echoes(out, 0), r = echoes(out, 1);
    ASSERT_EQ(l.size(), 2u);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(l[0].first, 79 + 511);
    EXPECT_EQ(l[1].first, 79 + 512);
    EXPECT_NEAR(l[0].second, 0.5 * 63 / 64, 1e-4);
    EXPECT_NEAR(l[1].second, 0.5 * 63 / 64, 1e-4);
    EXPECT_EQ(r[0].first, 80 + 511);
    EXPECT_EQ(r[1].first, 80 + 512);
    // Right: tri = 2^31 - 1, so 511 whole samples and a fraction of
    // ((2^31 - 1023) >> 9) / 2^23; the nearer read takes 1 - fraction of the
    // impulse (1 plus the input offset 2^-18).
    const double fraction = 4194302.0 / 8388608.0;
    const double impulse = 1.0 + 3.814697265625e-6;
    EXPECT_NEAR(r[0].second, impulse * (1.0 - fraction) * 63 / 64, 2e-7);
    // The farther read takes the rest, plus the offset written one frame later.
    EXPECT_NEAR(r[1].second, (impulse * fraction + (impulse - 1.0) * (1.0 - fraction)) * 63 / 64,
                2e-7);
}

TEST(ModDelay, RateFollowsTheSweepFrequencies) {
    const struct {
        float v;
        double hz;
    } cases[] = {{0, 0.0198}, {64, 0.633}, {128, 20.27}};
    for (const auto& c : cases) {
        Unit unit(MODDELAY_CHANNEL_LENGTH, {100, 64, 0, 0, c.v, 0, 64});
        const double hz = unit.md.mod_step * static_cast<double>(kRate) / 4294967296.0;
        EXPECT_NEAR(hz, c.hz, 1e-3 * c.hz) << "rate " << c.v;
    }
    // Phase 64 keeps the sides together, 0 and 128 half a cycle apart.
    EXPECT_EQ(Unit(2048, {100, 64, 0, 0, 0, 0, 64}).md.phase_offset, 0u);
    EXPECT_EQ(Unit(2048, {100, 64, 0, 0, 0, 0, 0}).md.phase_offset, 0x80000000u);
    EXPECT_EQ(Unit(2048, {100, 64, 0, 0, 0, 0, 128}).md.phase_offset, 0x80000000u);
    EXPECT_EQ(Unit(2048, {100, 64, 0, 0, 0, 0, 96}).md.phase_offset, 0x40000000u);
}

TEST(ModDelay, FeedbackRepeatsAndNegativeAmountInverts) {
    struct Case {
        float amount, feedback;
        double wet, fb;
    };
    const Case cases[] = {{127, 96, 63.0 / 64, 0.5}, {0, 0, -1.0, -1.0}, {32, 112, -0.5, 0.75}};
    for (const Case& c : cases) {
        Unit unit(MODDELAY_CHANNEL_LENGTH, {c.amount, c.feedback, 2, 2, 0, 0, 64});
        const std::vector<float> out = channel_impulse(unit, 200);
        // Dry 1 - |wet| at frame 0, then echoes every 15 samples on the left
        // (16 on the right), each one feedback times the last.
        EXPECT_NEAR(out[0], 1.0 - std::abs(c.wet), 1e-5);
        for (int k = 1; k <= 6; ++k) {
            const double expected = c.wet * std::pow(c.fb, k - 1);
            EXPECT_NEAR(out[2 * (15 * k)], expected, 1e-4) << "amount " << c.amount << " k " << k;
            EXPECT_NEAR(out[2 * (16 * k) + 1], expected, 1e-4)
                << "amount " << c.amount << " k " << k;
            EXPECT_NEAR(out[2 * (15 * k + 1)], 0.0, 1e-4);
        }
    }
}

TEST(ModDelay, AmountCentreDoesNothingAndHoldsItsState) {
    Unit unit(MODDELAY_CHANNEL_LENGTH, {127, 80, 5, 6, 100, 90, 30});
    Noise noise;
    std::vector<float> buf(256);
    for (float& x : buf) x = noise.next();
    moddelay_render_channel(unit.md, buf.data(), 128);
    const ModDelay before = unit.md;
    const std::vector<float> left = unit.left, right = unit.right;

    const std::vector<float> off_params = {64, 0, 127, 127, 128, 128, 0};
    moddelay_setup(unit.md, params_from<ModDelayParams>(off_params.data()), synth_rate(44100));
    for (float& x : buf) x = noise.next();
    const std::vector<float> input = buf;
    moddelay_render_channel(unit.md, buf.data(), 128);
    EXPECT_EQ(buf, input);
    EXPECT_EQ(unit.md.write_pos, before.write_pos);
    EXPECT_EQ(unit.md.mod_phase, before.mod_phase);
    EXPECT_EQ(unit.left, left);
    EXPECT_EQ(unit.right, right);

    std::vector<float> mix(256, 0.25f);
    moddelay_render_master(unit.md, input.data(), mix.data(), 128);
    EXPECT_EQ(mix, std::vector<float>(256, 0.25f));
    EXPECT_EQ(unit.md.write_pos, before.write_pos);
}

TEST(ModDelay, MasterAddsOnlyTheWetSignalOfTheMonoBus) {
    // Master lines: 248 samples per length step.
    Unit unit(MODDELAY_MASTER_LENGTH, {127, 64, 4, 10, 0, 0, 64});
    EXPECT_EQ(unit.md.delay_left, 992);
    EXPECT_EQ(unit.md.delay_right, 2480);
    std::vector<float> bus(3000, 0.0f), mix(6000, 0.5f);
    bus[0] = 1.0f;
    for (int start = 0; start < 3000; start += 100) {
        moddelay_render_master(unit.md, bus.data() + start, mix.data() + 2 * start, 100);
    }
    EXPECT_NEAR(mix[0], 0.5, 1e-5);  // no dry signal
    std::vector<float> wet(6000);
    for (size_t i = 0; i < mix.size(); ++i) wet[i] = mix[i] - 0.5f;
    const auto l = echoes(wet, 0), r = echoes(wet, 1);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(l[0].first, 991);
    EXPECT_EQ(r[0].first, 2480);
    EXPECT_NEAR(l[0].second, 63.0 / 64, 1e-4);
    EXPECT_NEAR(r[0].second, 63.0 / 64, 1e-4);
}

// The four-frame form against the frame-by-frame one: delays that keep every
// read ahead of the writes, delays below that (the right side one sample
// farther), a short delay swept across the limit by a fast deep modulator,
// the longest delays and depth (reads reaching the line's far end), feedback
// and amount of both signs. Blocks of odd lengths put the line's wrap and
// the four-frame steps anywhere; outputs, lines and state must match bit for
// bit.
TEST(ModDelay, FastChannelMatchesFrameByFrame) {
    struct Case {
        const char* what;
        std::vector<float> params;  // amount, feedback, left, right, rate, depth, phase
    };
    const Case cases[] = {
        {"ahead", {100, 80, 20, 24, 50, 30, 40}},
        {"below the limit", {127, 100, 0, 0, 64, 0, 64}},
        {"right side one sample back", {90, 20, 1, 0, 30, 0, 64}},
        {"swept across the limit", {30, 120, 0, 1, 128, 1, 0}},
        {"deep sweep from zero", {110, 10, 0, 0, 110, 20, 96}},
        {"longest", {0, 127, 127, 128, 128, 128, 128}},
        {"inverted, negative feedback", {10, 0, 3, 5, 90, 2, 20}},
    };
    const int lengths[] = {128, 131, 140, 7, 1, 4, 61};
    for (const Case& c : cases) {
        Unit scalar(MODDELAY_CHANNEL_LENGTH, c.params), fast(MODDELAY_CHANNEL_LENGTH, c.params);
        Noise noise;
        for (int block = 0; block < 90; ++block) {
            const int n = lengths[block % 7];
            std::vector<float> a(2 * n);
            for (float& x : a) x = noise.next();
            std::vector<float> b = a;
            moddelay_render_channel(scalar.md, a.data(), n);
            moddelay_render_channel_fast(fast.md, b.data(), n);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0)
                << c.what << ", block " << block;
            ASSERT_EQ(fast.md.write_pos, scalar.md.write_pos) << c.what;
            ASSERT_EQ(fast.md.mod_phase, scalar.md.mod_phase) << c.what;
        }
        EXPECT_EQ(std::memcmp(fast.left.data(), scalar.left.data(), sizeof(float) * 2048), 0)
            << c.what;
        EXPECT_EQ(std::memcmp(fast.right.data(), scalar.right.data(), sizeof(float) * 2048), 0)
            << c.what;
    }
}

// Ten minutes at 44100 Hz of the chorus and of the master delay with every
// parameter at 0 and at 128 (full inverted or full feedback, widest sweep),
// on noise and on silence.
TEST(ModDelayStress, TenMinutesOfExtremesStayFinite) {
    constexpr int kBlock = 128;
    constexpr int kBlocks = 10 * 60 * kRate / kBlock;
    for (const bool silent : {false, true}) {
        for (const float extreme : {0.0f, 128.0f}) {
            const std::vector<float> params(7, extreme);
            Unit chorus(MODDELAY_CHANNEL_LENGTH, params);
            Unit master(MODDELAY_MASTER_LENGTH, params);
            Noise noise;
            float buf[2 * kBlock], bus[kBlock], mix[2 * kBlock];
            bool clean = true;
            int block = 0;
            for (; block < kBlocks && clean; ++block) {
                for (float& x : buf) x = silent ? 0.0f : noise.next();
                for (float& x : bus) x = silent ? 0.0f : noise.next();
                std::memset(mix, 0, sizeof mix);
                moddelay_render_channel(chorus.md, buf, kBlock);
                moddelay_render_master(master.md, bus, mix, kBlock);
                clean = all_clean(buf, 2 * kBlock) && all_clean(mix, 2 * kBlock);
                if (block % 4096 == 0 || block == kBlocks - 1) {
                    clean = clean && all_clean(chorus.left.data(), chorus.left.size()) &&
                            all_clean(chorus.right.data(), chorus.right.size()) &&
                            all_clean(master.left.data(), master.left.size()) &&
                            all_clean(master.right.data(), master.right.size());
                }
            }
            EXPECT_TRUE(clean) << "params " << extreme << (silent ? " silence" : " noise")
                               << " block " << block;
        }
    }
}

}  // namespace
