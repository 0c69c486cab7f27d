/*
 * Checks the DC blocking filter in four tests. A unit step decays by a fixed coefficient per
 * sample in mono and stereo, and tiny inputs flush to exactly zero while long tails stay normal.
 * The two stereo sides keep separate history, with mono using the left pair, and ten minutes of
 * noise or silence leave output and state finite. Each render call takes the filter, input and
 * output pointers (the same buffer here), a frame count and the rate.
 */
#include "synth/units/dc_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/signal_checks.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 128;

using Noise = XorNoise<0x0BADCAFEu>;

TEST(DcFilter, StepDecaysByTheCoefficientPerSample) {
    // At 44100 Hz the coefficient is about 0.99714. A constant input leaves y[n] = coef^n, so
    // after 2000 samples the step has fallen to about 0.0033.
    const double coef = 1.0 - 126.0 / kRate;
    DcFilter mono{};
    DcFilter stereo{};
    dc_reset(mono);
    dc_reset(stereo);
    std::vector<float> m(2000, 1.0f), s(4000);
    for (int i = 0; i < 2000; ++i) {
        s[2 * i] = 1.0f;
        s[2 * i + 1] = -0.5f;
    }
    dc_render_mono(mono, m.data(), m.data(), 2000, synth_rate(44100));
    dc_render_stereo(stereo, s.data(), s.data(), 2000, synth_rate(44100));
    for (int i = 0; i < 2000; ++i) {
        const double expected = std::pow(coef, i);
        ASSERT_NEAR(m[i], expected, 1e-4 * expected + 1e-7) << i;
        ASSERT_NEAR(s[2 * i], expected, 1e-4 * expected + 1e-7) << i;
        // The right side's −0.5 decays on the same curve, scaled by −0.5.
        ASSERT_NEAR(s[2 * i + 1], -0.5 * expected, 1e-4 * expected + 1e-7) << i;
    }
}

TEST(DcFilter, TinyValuesFlushToZeroAndTailsStayNormal) {
    // Values below about 2^-42 (subnormal ones included) come out as exactly 0.
    for (const float x : {1e-13f, -1e-13f, 1e-40f, -1e-42f}) {
        DcFilter dc{};
        float buf[1] = {x};
        dc_render_mono(dc, buf, buf, 1, synth_rate(44100));
        EXPECT_EQ(buf[0], 0.0f) << x;
    }
    // A decaying tail stays a normal number (or zero) however long it runs.
    DcFilter dc{};
    std::vector<float> buf(20 * kRate, 0.0f);
    buf[0] = 1.0f;
    dc_render_mono(dc, buf.data(), buf.data(), static_cast<int>(buf.size()), synth_rate(44100));
    EXPECT_TRUE(all_clean(buf.data(), buf.size()));
    EXPECT_LT(std::abs(buf.back()), 1e-10f);
}

TEST(DcFilter, StereoSidesKeepTheirOwnHistory) {
    // A step on the left only: the right stays exactly 0 while the left
    // decays; mono rendering uses the left pair.
    DcFilter dc{};
    std::vector<float> buf(2 * 500, 0.0f);
    for (int i = 0; i < 500; ++i) buf[2 * i] = 1.0f;
    dc_render_stereo(dc, buf.data(), buf.data(), 500, synth_rate(44100));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(buf[2 * i + 1], 0.0f) << i;
    EXPECT_EQ(dc.x_right, 0.0f);
    EXPECT_EQ(dc.y_right, 0.0f);
    // x_left keeps the last left input, 1, while the right pair never moved from 0.
    EXPECT_EQ(dc.x_left, 1.0f);
    dc_reset(dc);
    EXPECT_EQ(dc.x_left, 0.0f);
    EXPECT_EQ(dc.y_left, 0.0f);
}

// Ten minutes at 44100 Hz, mono and stereo, on noise and on silence.
TEST(DcFilterStress, TenMinutesStayFinite) {
    constexpr int kBlocks = 10 * 60 * kRate / kBlock;
    for (const bool silent : {false, true}) {
        DcFilter mono{}, stereo{};
        Noise noise;
        float m[kBlock], s[2 * kBlock];
        bool clean = true;
        int block = 0;
        for (; block < kBlocks && clean; ++block) {
            for (float& x : m) x = silent ? 0.0f : noise.next();
            for (float& x : s) x = silent ? 0.0f : noise.next();
            dc_render_mono(mono, m, m, kBlock, synth_rate(44100));
            dc_render_stereo(stereo, s, s, kBlock, synth_rate(44100));
            // The four consecutive state floats from x_left are checked along with the output, and
            // the run stops at the first bad block.
            clean = all_clean(m, kBlock) && all_clean(s, 2 * kBlock) &&
                    all_clean(&mono.x_left, 4) && all_clean(&stereo.x_left, 4);
        }
        EXPECT_TRUE(clean) << (silent ? "silence" : "noise") << " block " << block;
    }
}

}  // namespace
