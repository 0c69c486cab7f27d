#include "synth/units/numeric.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

TEST(Nearest, TiesGoToEvenAndOutOfRangeGivesMinimum) {
    struct Case {
        float x;
        int32_t want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {3.5f, 4},
        {-0.5f, 0},
        {-1.5f, -2},
        {-2.5f, -2},
        {0.49999997f, 0},
        {0.50000006f, 1},
        {-0.50000006f, -1},
        {63.999996f, 64},
        {8388607.5f, 8388608},
        {2147483520.0f, 2147483520},  // largest float below 2^31
        {-2147483648.0f, INT32_MIN},  // fits exactly
        {2147483648.0f, INT32_MIN},   // 2^31 does not fit
        {-2147483904.0f, INT32_MIN},  // next float below -2^31
        {1.0e20f, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest(c.x), c.want) << "x = " << c.x;
}

// WebAssembly rounds to nearest only and has no other modes to select.
#if defined(FE_UPWARD)
TEST(Nearest, DoesNotDependOnTheRoundingMode) {
    const int old = std::fegetround();
    volatile float half = 2.5f, neg = -3.5f, up = 2.25f;
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        EXPECT_EQ(nearest(half), 2);
        EXPECT_EQ(nearest(neg), -4);
        EXPECT_EQ(nearest(up), 2);
    }
    std::fesetround(old);
}
#endif

TEST(Rate, ConstantsFollowTheSampleRate) {
    SynthRate r{};
    ASSERT_TRUE(synth_rate_init(r, 44100));
    EXPECT_EQ(r.block_length, 128);
    EXPECT_EQ(r.inv_block_length, 1.0f / 128);
    EXPECT_FLOAT_EQ(r.rate_scale, 1.0f);
    // Pitch 60 is 261.6256 Hz / 2 at one cycle = 2^32.
    EXPECT_NEAR(r.pitch_base * 44100.0 / 4294967296.0, 130.8127899, 1e-5);
    EXPECT_NEAR(r.boost_sin, std::sin(2 * kPi * 150 / 44100), 1e-7);
    EXPECT_NEAR(r.boost_cos, std::cos(2 * kPi * 150 / 44100), 1e-7);
    EXPECT_NEAR(r.dc_coef, 1.0 - 126.0 / 44100, 1e-7);

    ASSERT_TRUE(synth_rate_init(r, 48000));
    EXPECT_EQ(r.block_length, 140);  // 139.32 + 0.5 rounds to 140
    EXPECT_FLOAT_EQ(r.inv_block_length, 1.0f / 140);
    EXPECT_FLOAT_EQ(r.rate_scale, 0.91875f);
    EXPECT_NEAR(r.pitch_base * 48000.0 / 4294967296.0, 130.8127899, 1e-5);
    EXPECT_NEAR(r.boost_sin, std::sin(2 * kPi * 150 / 48000), 1e-7);
    EXPECT_NEAR(r.dc_coef, 1.0 - 126.0 / 48000, 1e-7);

    // 22050 Hz: 64 + 0.5 is a tie and goes to the even 64.
    ASSERT_TRUE(synth_rate_init(r, 22050));
    EXPECT_EQ(r.block_length, 64);

    ASSERT_TRUE(synth_rate_init(r, 96468));
    EXPECT_EQ(r.block_length, 280);

    // Unsupported rates leave the record as it was; synth_rate falls back to 44100 Hz.
    EXPECT_FALSE(synth_rate_init(r, 0));
    EXPECT_FALSE(synth_rate_init(r, 96469));
    EXPECT_FALSE(synth_rate_init(r, 192000));
    EXPECT_EQ(r.block_length, 280);
    EXPECT_EQ(synth_rate(192000).block_length, 128);
}

TEST(Exp2Pow, PowersOfTwoAndRoots) {
    EXPECT_EQ(synth_exp2(0.0f), 1.0f);
    EXPECT_EQ(synth_exp2(7.0f), 128.0f);
    EXPECT_EQ(synth_exp2(-10.0f), 1.0f / 1024.0f);
    EXPECT_EQ(synth_exp2(-13.0f), 0.0001220703125f);
    EXPECT_FLOAT_EQ(synth_exp2(0.5f), 1.41421356f);
    EXPECT_FLOAT_EQ(synth_exp2(-2.5f), 0.176776695f);  // 1 / (4 sqrt 2)
    EXPECT_FLOAT_EQ(synth_exp2(10.25f), 1217.7481f);   // 1024 * 2^(1/4)
    EXPECT_EQ(synth_exp2(-200.0f), 0.0f);
    EXPECT_EQ(synth_exp2(200.0f), std::numeric_limits<float>::infinity());

    EXPECT_FLOAT_EQ(synth_pow(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(synth_pow(9.0f, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(synth_pow(0.5f, -3.0f), 8.0f);
    EXPECT_FLOAT_EQ(synth_pow(0.9663845897f, 2.0f), 0.9663845897f * 0.9663845897f);
    EXPECT_EQ(synth_pow(0.25f, 0.0f), 1.0f);
}

TEST(FastSin, MatchesSineWithinThePolynomialErrorOverSeveralPeriods) {
    // The polynomial is within 6.6e-6 of sin on [-pi/2, pi/2]; reducing by a
    // single-precision 2*pi adds 1.8e-7 per period away from zero.
    double worst = 0;
    for (int i = -40000; i <= 40000; ++i) {
        const float x = static_cast<float>(i) * 0.001f;  // about +-6.4 periods
        const double periods = std::fabs(x) / (2 * kPi) + 1;
        const double err = std::fabs(fast_sin(x) - std::sin(static_cast<double>(x)));
        ASSERT_LE(err, 6.6e-6 + 1.8e-7 * periods + 1e-7) << "x = " << x;
        worst = std::max(worst, err);
    }
    EXPECT_GT(worst, 1e-6);  // it is the polynomial, not the library sine

    // Key points and the fold boundaries.
    EXPECT_EQ(fast_sin(0.0f), 0.0f);
    EXPECT_NEAR(fast_sin(SYNTH_HALF_PI), 1.0, 1e-5);
    EXPECT_NEAR(fast_sin(-SYNTH_HALF_PI), -1.0, 1e-5);
    EXPECT_NEAR(fast_sin(4.7123889923f), -1.0, 1e-5);
    EXPECT_NEAR(fast_sin(SYNTH_PI), 0.0, 1e-6);
}

TEST(FastSin, NegativeArgumentsEqualTheArgumentPlusWholePeriods) {
    for (float x : {-0.3f, -1.2f, -2.9f, -4.0f, -5.5f, -6.1f}) {
        EXPECT_NEAR(fast_sin(x), fast_sin(x + SYNTH_TWO_PI), 1e-6) << x;
        EXPECT_NEAR(fast_sin(x), fast_sin(x + 3 * SYNTH_TWO_PI), 2e-6) << x;
        EXPECT_NEAR(fast_sin(x), -fast_sin(-x), 1e-6) << x;
    }
    // A huge argument still gives a value of the sine's range.
    EXPECT_LE(std::fabs(fast_sin(1.0e30f)), 1.0f);
    EXPECT_LE(std::fabs(fast_sin(-3.0e9f)), 1.0f);
}

TEST(FastAtan, MatchesArctangentOnBothBranches) {
    // Below |x| = 1 the rational form is within 6.5e-6, above within 1.5e-5.
    for (int i = -20000; i <= 20000; ++i) {
        const float x = static_cast<float>(i) * 0.0001f;  // [-2, 2]
        const double tol = std::fabs(x) < 1 ? 6.5e-6 : 1.5e-5;
        ASSERT_NEAR(fast_atan(x), std::atan(static_cast<double>(x)), tol + 1e-7) << x;
    }
    for (float x : {3.0f, 10.0f, 100.0f, 1e4f, 1e8f, -7.0f, -1e6f}) {
        EXPECT_NEAR(fast_atan(x), std::atan(static_cast<double>(x)), 1.6e-5) << x;
    }
    EXPECT_EQ(fast_atan(0.0f), 0.0f);
    EXPECT_NEAR(fast_atan(1.0f), kPi / 4, 1e-5);
    EXPECT_NEAR(fast_atan(-1.0f), -kPi / 4, 1e-5);
}

#if defined(FE_UPWARD)
TEST(FpModeGuard, SetsRoundToNearestAndRestoresTheCallersMode) {
    const int old = std::fegetround();
    std::fesetround(FE_UPWARD);
    {
        FpModeGuard guard;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        volatile float a = 1.0f, b = 3.0f;
        EXPECT_EQ(a / b, 0.333333343f);  // round to nearest, not upward
#if defined(__GLIBC__)
        EXPECT_EQ(fegetexcept(), 0);  // every exception masked
#endif
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(old);
}
#endif

#if defined(__GLIBC__)
TEST(FpModeGuard, MasksTrapsInsideAndReenablesThemAfter) {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    float r;
    {
        FpModeGuard guard;
        volatile float zero = 0.0f, one = 1.0f;
        r = one / zero;  // would trap without the guard
    }
    const int traps = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(std::isinf(r));
    EXPECT_EQ(traps, FE_DIVBYZERO | FE_INVALID);
    std::feclearexcept(FE_ALL_EXCEPT);
}
#endif

TEST(PhaseFrac, ReadsTheTopTwentyThreeBits) {
    EXPECT_EQ(phase_frac(0), 0.0f);
    EXPECT_EQ(phase_frac(0x80000000u), 0.5f);
    EXPECT_EQ(phase_frac(0x400001FFu), 0.25f);  // low nine bits ignored
    EXPECT_EQ(phase_frac(0xFFFFFFFFu), 1.0f - 1.0f / 8388608.0f);
}
