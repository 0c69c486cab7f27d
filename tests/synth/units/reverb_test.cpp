// Master reverb and master cut against hand-computed values.
#include "synth/units/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/units/master_cut.h"
#include "synth/units/numeric.h"
#include "tests/support/unit_params.h"

namespace {

constexpr double kBases[6] = {0.9663845897, 0.9581863880, 0.9537839293,
                              0.9509331584, 0.9942600727, 0.9980447292};

struct ReverbFixture : ::testing::Test {
    void SetUp() override {
        reverb = std::make_unique<Reverb>();
        std::memset(reverb.get(), 0, sizeof(Reverb));
    }
    // Renders `frames` frames of the bus into a fresh stereo mix.
    std::vector<float> render(const std::vector<float>& bus) {
        std::vector<float> mix(2 * bus.size(), 0.0f);
        for (std::size_t at = 0; at < bus.size(); at += 128) {
            const int n = static_cast<int>(std::min<std::size_t>(128, bus.size() - at));
            reverb_render(*reverb, bus.data() + at, mix.data() + 2 * at, n);
        }
        return mix;
    }
    std::unique_ptr<Reverb> reverb;
};

TEST_F(ReverbFixture, SetupMapsTheParameters) {
    const float params[4] = {63, 64, 64, 32};
    reverb_setup(*reverb, params_from<ReverbParams>(params), synth_rate(44100));
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(reverb->gain[k], kBases[k], 1e-7) << k;
    EXPECT_EQ(reverb->damping, 0.5f);
    EXPECT_EQ(reverb->low_cut, 0.0625f);  // (64/128)^4
    EXPECT_EQ(reverb->input_gain, 0.25f);

    // Time 127: t = (64/128)^2 = 0.25, so each gain is the fourth root of its base.
    const float longer[4] = {127, 0, 0, 0};
    reverb_setup(*reverb, params_from<ReverbParams>(longer), synth_rate(44100));
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(reverb->gain[k], std::pow(kBases[k], 0.25), 1e-6);
}

TEST_F(ReverbFixture, FirstEchoArrivesAtTheCombLengths) {
    // No damping low-pass (coefficient 1), no output high-pass, unit input.
    const float params[4] = {63, 128, 0, 128};
    reverb_setup(*reverb, params_from<ReverbParams>(params), synth_rate(44100));
    std::vector<float> bus(2000, 0.0f);
    bus[0] = 1.0f;
    const std::vector<float> mix = render(bus);
    // The impulse reaches the four combs as +1, −1, +1, −1, which cancel; the
    // first echo is comb 1's line coming round, through both all-passes, whose
    // lines are still empty: y = g1 · ap1 · ap2.
    const double echo = kBases[0] * kBases[4] * kBases[5];
    for (int i = 0; i < 1309; ++i) ASSERT_LT(std::fabs(mix[2 * i]), 1e-4) << "left " << i;
    EXPECT_NEAR(mix[2 * 1309], echo, 1e-4);
    for (int i = 0; i < 1327; ++i) ASSERT_LT(std::fabs(mix[2 * i + 1]), 1e-4) << "right " << i;
    EXPECT_NEAR(mix[2 * 1327 + 1], echo, 1e-4);
    // Comb 2 (input sign −) arrives next on the left, at 1635, with gain g2.
    EXPECT_NEAR(mix[2 * 1635], -kBases[1] * kBases[4] * kBases[5], 1e-4);
}

TEST_F(ReverbFixture, TimeZeroAddsAlmostNothingAndDampingZeroNothing) {
    std::vector<float> bus(3000, 0.0f);
    for (std::size_t i = 0; i < bus.size(); ++i) bus[i] = std::sin(0.05f * i);
    const float short_time[4] = {0, 64, 0, 127};
    reverb_setup(*reverb, params_from<ReverbParams>(short_time), synth_rate(44100));
    for (float v : render(bus)) ASSERT_LT(std::fabs(v), 1e-5);

    std::memset(reverb.get(), 0, sizeof(Reverb));
    const float frozen[4] = {63, 0, 0, 127};
    reverb_setup(*reverb, params_from<ReverbParams>(frozen), synth_rate(44100));
    for (float v : render(bus)) ASSERT_EQ(v, 0.0f);
}

TEST_F(ReverbFixture, UnderflowClearsTheTail) {
    const float params[4] = {63, 64, 0, 0};
    reverb_setup(*reverb, params_from<ReverbParams>(params), synth_rate(44100));
    const std::vector<float> silence(128, 0.0f);

    // A tail of normal values survives a silent block.
    for (float& v : reverb->lines) v = 1e-3f;
    render(silence);
    EXPECT_EQ(reverb->pos[0], 128);
    EXPECT_NE(reverb->lines[500], 0.0f);

    // A tail that has decayed to the edge of the normal range underflows
    // (1e-38 · 0.966 is subnormal) and is cleared.
    for (float& v : reverb->lines) v = 1e-38f;
    render(silence);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(reverb->pos[k], 0) << k;
    for (float v : reverb->lines) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(reverb->hp_left, 0.0f);
    EXPECT_NEAR(reverb->gain[0], kBases[0], 1e-7);  // coefficients stay
}

TEST(MasterCut, CoefficientsAndBypass) {
    MasterCut cut{};
    master_cut_setup(cut, 0, 121);
    EXPECT_EQ(cut.low_coef, 0.00006103515625f);
    EXPECT_EQ(cut.high_coef, 0.908447265625f);
    master_cut_setup(cut, 127, 126);
    EXPECT_EQ(cut.low_coef, 1.0f);
    EXPECT_EQ(cut.high_coef, 0.98443603515625f);

    // High cut 127: exactly the low-cut output, a one-pole high-pass fed 1.0:
    // out[i] = (1 − c)^i with c = 2^-14.
    MasterCut bypass{};
    master_cut_setup(bypass, 0, 127);
    std::vector<float> mix(2 * 64, 1.0f);
    master_cut(bypass, mix.data(), 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(mix[2 * i], std::pow(1.0 - 1.0 / 16384, i), 1e-6) << i;
        EXPECT_EQ(mix[2 * i + 1], mix[2 * i]);
    }
    EXPECT_EQ(bypass.high_left, 0.0f);

    // High cut 126 on a step: first output c_h · 1, then the low-pass rises.
    MasterCut lowpass{};
    master_cut_setup(lowpass, 0, 126);
    std::vector<float> step(4, 1.0f);
    master_cut(lowpass, step.data(), 2);
    const double ch = 0.98443603515625, cl = 1.0 / 16384;
    EXPECT_FLOAT_EQ(step[0], ch);
    const double h1 = 1.0 - cl;
    EXPECT_NEAR(step[2], ch + (h1 - ch) * ch, 1e-6);
}

}  // namespace
