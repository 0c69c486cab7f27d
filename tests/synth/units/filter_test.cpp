#include "synth/units/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/signal_checks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

Filter make_filter(float mode, float cutoff, float resonance) {
    Filter filter{};
    filter_reset(filter);
    filter_setup(filter, FilterParams{mode, cutoff, resonance}, synth_rate(44100));
    return filter;
}

// Cutoff coefficient at 44100 Hz: 2^(10 (v/128 - 1)).
double cutoff_coef(double v) {
    return std::pow(2.0, 10.0 * (v / 128.0 - 1.0));
}

// Uniform noise in [-1, 1) from a 32-bit xorshift generator.
using Noise = XorNoise<0x12345678u>;

// Solves a small complex linear system a x = b by Gaussian elimination with
// partial pivoting.
std::vector<std::complex<double>> solve(std::vector<std::vector<std::complex<double>>> a,
                                        std::vector<std::complex<double>> b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; ++row) {
            if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (size_t row = 0; row < n; ++row) {
            if (row == col) continue;
            const std::complex<double> factor = a[row][col] / a[col][col];
            for (size_t k = col; k < n; ++k) a[row][k] -= factor * a[col][k];
            b[row] -= factor * b[col];
        }
    }
    for (size_t i = 0; i < n; ++i) b[i] /= a[i][i];
    return b;
}

// Steady-state response at angular frequency w (radians per sample) of the
// state-variable recursion, from its phasor equations. Unknowns: low and band
// after each of the two passes, and the high of each pass; the state entering
// a sample is the previous sample's, i.e. the phasor times z^-1.
std::complex<double> svf_response(int mode, double f, double r, double w) {
    using C = std::complex<double>;
    const C zi = std::exp(C(0.0, -w));
    enum { L1, B1, H1, L2, B2, H2, N };
    std::vector<std::vector<C>> a(N, std::vector<C>(N, 0.0));
    std::vector<C> b(N, 0.0);
    // L1 = L2 z^-1 + f B2 z^-1
    a[0][L1] = 1.0, a[0][L2] = -zi, a[0][B2] = -f * zi;
    // H1 = X - r B2 z^-1 - L1
    a[1][H1] = 1.0, a[1][B2] = r * zi, a[1][L1] = 1.0, b[1] = 1.0;
    // B1 = B2 z^-1 + f H1
    a[2][B1] = 1.0, a[2][B2] = -zi, a[2][H1] = -f;
    // L2 = L1 + f B1
    a[3][L2] = 1.0, a[3][L1] = -1.0, a[3][B1] = -f;
    // H2 = X - r B1 - L2
    a[4][H2] = 1.0, a[4][B1] = r, a[4][L2] = 1.0, b[4] = 1.0;
    // B2 = B1 + f H2
    a[5][B2] = 1.0, a[5][B1] = -1.0, a[5][H2] = -f;
    const std::vector<C> s = solve(a, b);
    switch (mode) {
        case 1:
            return s[L2];
        case 2:
            return s[B2];
        case 3:
            return s[H2];
        case 4:
            return s[H2] + s[L2];
        default:
            return s[H2] + s[B2] + s[L2];
    }
}

// Amplitude of the component at w of the last `periods` whole periods of a
// sine response, by correlation with sine and cosine.
double measured_gain(Filter& filter, double w, int period, int settle_periods, int periods) {
    std::vector<float> buf(static_cast<size_t>(period) * (settle_periods + periods));
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<float>(0.5 * std::sin(w * i));
    filter_render(filter, buf.data(), buf.data(), static_cast<int>(buf.size()));
    double s = 0.0, c = 0.0;
    const size_t start = static_cast<size_t>(period) * settle_periods;
    for (size_t i = start; i < buf.size(); ++i) {
        s += buf[i] * std::sin(w * i);
        c += buf[i] * std::cos(w * i);
    }
    const double count = static_cast<double>(buf.size() - start);
    return 2.0 * std::hypot(s, c) / count / 0.5;
}

TEST(Filter, StateVariableLowPassPassesDcAtUnityGain) {
    for (const float cutoff : {32.0f, 64.0f, 110.0f}) {
        for (const float resonance : {0.0f, 64.0f, 120.0f}) {
            Filter filter = make_filter(filter_low, cutoff, resonance);
            std::vector<float> buf(200000, 1.0f);
            filter_render(filter, buf.data(), buf.data(), static_cast<int>(buf.size()));
            EXPECT_NEAR(buf.back(), 1.0f, 1e-3) << "cutoff " << cutoff << " res " << resonance;
        }
    }
}

TEST(Filter, StateVariableMagnitudeMatchesTwoPassRecursion) {
    struct Case {
        int mode;
        float cutoff, resonance;
        int period;  // samples per cycle of the test tone
    };
    const Case cases[] = {
        {filter_low, 64, 0, 40},    {filter_low, 64, 100, 200},  {filter_low, 100, 64, 9},
        {filter_band, 64, 64, 200}, {filter_band, 80, 120, 50},  {filter_high, 64, 32, 300},
        {filter_high, 110, 90, 7},  {filter_notch, 64, 64, 180}, {filter_notch, 90, 10, 25},
        {filter_all, 64, 100, 120}, {filter_all, 120, 0, 5},
    };
    for (const Case& c : cases) {
        Filter filter = make_filter(static_cast<float>(c.mode), c.cutoff, c.resonance);
        const double w = 2.0 * kPi / c.period;
        const double expected =
            std::abs(svf_response(c.mode, cutoff_coef(c.cutoff), 1.0 - c.resonance / 128.0, w));
        const int settle = 60000 / c.period + 1;
        const double got = measured_gain(filter, w, c.period, settle, 20000 / c.period + 1);
        EXPECT_NEAR(got, expected, 2e-3 * std::max(1.0, expected))
            << "mode " << c.mode << " cutoff " << c.cutoff << " res " << c.resonance;
    }
}

TEST(Filter, ResonanceMaxRingsWithoutDampingAtTheRecursionsFrequency) {
    Filter filter = make_filter(filter_band, 64, 128);
    EXPECT_EQ(filter.r, 0.0f);
    const int n = 10 * kRate;
    std::vector<float> buf(n, 0.0f);
    buf[0] = 1.0f;
    filter_render(filter, buf.data(), buf.data(), n);
    auto peak = [&](int from, int to) {
        float m = 0.0f;
        for (int i = from; i < to; ++i) m = std::max(m, std::abs(buf[i]));
        return m;
    };
    const float early = peak(0, 4096);
    const float late = peak(n - 4096, n);
    EXPECT_GT(early, 0.01f);
    EXPECT_NEAR(late / early, 1.0f, 0.02f);
    // Undamped, each pass rotates the state by t with cos t = 1 - f^2/2.
    const double f = cutoff_coef(64);
    const double cycles_per_sample = 2.0 * std::acos(1.0 - f * f / 2.0) / (2.0 * kPi);
    int crossings = 0;
    for (int i = 1; i < n; ++i) crossings += (buf[i - 1] < 0.0f) != (buf[i] < 0.0f);
    EXPECT_NEAR(crossings / 2.0 / n, cycles_per_sample, 1e-3 * cycles_per_sample);

    // Any damping makes the same ring die away.
    Filter damped = make_filter(filter_band, 64, 120);
    std::vector<float> buf2(n, 0.0f);
    buf2[0] = 1.0f;
    filter_render(damped, buf2.data(), buf2.data(), n);
    float tail = 0.0f;
    for (int i = n - 4096; i < n; ++i) tail = std::max(tail, std::abs(buf2[i]));
    EXPECT_LT(tail, 1e-3f);
}

TEST(Filter, LadderLowAndHighSumBackToTheInput) {
    Noise noise;
    for (const float cutoff : {0.0f, 64.0f, 127.0f}) {
        for (const float resonance : {0.0f, 64.0f, 127.0f}) {
            Filter low = make_filter(filter_ladder_low, cutoff, resonance);
            Filter high = make_filter(filter_ladder_high, cutoff, resonance);
            std::vector<float> in(4096), lo(4096), hi(4096);
            for (float& x : in) x = 0.5f * noise.next();
            filter_render(low, in.data(), lo.data(), 4096);
            filter_render(high, in.data(), hi.data(), 4096);
            for (int i = 0; i < 4096; ++i) {
                ASSERT_NEAR(lo[i] + hi[i], in[i], 1e-6f)
                    << "cutoff " << cutoff << " res " << resonance << " sample " << i;
            }
        }
    }
}

// The steady state of the ladder equations for a constant input x, solved in
// double precision: every stage averages its input with the previous one, so
// at DC s1 = s2 = s3 = (u + x)/2 with u = x + d - q s4, and the last stage
// solves s4 = a - a^3/6 - d with a = k s4 + 2p s3.
double ladder_dc(double x, double cutoff, double resonance) {
    const double d = 3.814697265625e-6;
    const double c = cutoff_coef(cutoff) / 4.0, t = 1.0 - c;
    const double p = c + 0.8 * c * t, k = 1.0 - 2.0 * p;
    const double q = 4.0 * resonance / 128.0 * (1.0 + 0.5 * t * (1.0 - t + 5.6 * t * t));
    auto residual = [&](double s4) {
        const double s3 = (x + d - q * s4 + x) / 2.0;
        const double a = k * s4 + 2.0 * p * s3;
        return a - a * a * a / 6.0 - d - s4;
    };
    double lo = -1.0, hi = 1.0;  // residual falls through zero once in between
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2.0;
        (residual(mid) > 0.0 ? lo : hi) = mid;
    }
    return (lo + hi) / 2.0;
}

TEST(Filter, LadderSettlesAtItsDcFixedPoint) {
    for (const float cutoff : {40.0f, 64.0f, 127.0f}) {
        for (const float resonance : {0.0f, 32.0f, 64.0f}) {
            for (const float x : {0.01f, -0.3f}) {
                const double expected = ladder_dc(x, cutoff, resonance);
                Filter low = make_filter(filter_ladder_low, cutoff, resonance);
                Filter high = make_filter(filter_ladder_high, cutoff, resonance);
                std::vector<float> buf(100000, x), buf2(100000);
                filter_render(high, buf.data(), buf2.data(), 100000);
                filter_render(low, buf.data(), buf.data(), 100000);
                EXPECT_NEAR(buf.back(), expected, 2e-6 + 1e-4 * std::abs(expected))
                    << "cutoff " << cutoff << " res " << resonance << " x " << x;
                EXPECT_NEAR(buf2.back(), x - expected, 2e-6 + 1e-4 * std::abs(expected))
                    << "cutoff " << cutoff << " res " << resonance << " x " << x;
            }
        }
    }
}

TEST(Filter, LadderDrivenHardStaysBounded) {
    // Three full oscillators reach 3; with high cutoff and resonance the
    // cubic's overshoot would run away. The limited output never exceeds the
    // cubic's peak 2 sqrt 2 / 3.
    for (const float amplitude : {3.0f, 8.0f}) {
        for (const float resonance : {96.0f, 128.0f}) {
            Filter filter = make_filter(filter_ladder_low, 128, resonance);
            Noise noise;
            std::vector<float> buf(10 * kRate);
            for (float& x : buf) x = amplitude * noise.next();
            filter_render(filter, buf.data(), buf.data(), static_cast<int>(buf.size()));
            EXPECT_TRUE(all_clean(buf.data(), buf.size()));
            float peak = 0.0f;
            for (float y : buf) peak = std::max(peak, std::abs(y));
            EXPECT_LE(peak, 2.0 * std::sqrt(2.0) / 3.0 + 1e-5)
                << "amplitude " << amplitude << " resonance " << resonance;
        }
    }
}

TEST(Filter, ModeZeroCopiesOrLeavesTheBufferAlone) {
    Noise noise;
    for (const float mode : {0.0f, 8.0f, 16.0f}) {
        Filter filter = make_filter(mode, 64, 64);
        filter.low = 0.25f;
        filter.band = -0.5f;
        std::vector<float> in(256);
        for (float& x : in) x = noise.next();
        const std::vector<float> original = in;
        filter_render(filter, in.data(), in.data(), 256);
        EXPECT_EQ(in, original);
        std::vector<float> out(256, 7.0f);
        filter_render(filter, in.data(), out.data(), 256);
        EXPECT_EQ(out, original);
        EXPECT_EQ(filter.low, 0.25f);
        EXPECT_EQ(filter.band, -0.5f);
    }
}

TEST(Filter, ModesWrapModuloEight) {
    Noise noise;
    std::vector<float> in(512);
    for (float& x : in) x = noise.next();
    for (int mode = 1; mode < 8; ++mode) {
        Filter a = make_filter(static_cast<float>(mode), 90, 100);
        Filter b = make_filter(static_cast<float>(mode + 8), 90, 100);
        std::vector<float> out_a(512), out_b(512);
        filter_render(a, in.data(), out_a.data(), 512);
        filter_render(b, in.data(), out_b.data(), 512);
        EXPECT_EQ(out_a, out_b) << "mode " << mode;
    }
}

TEST(Filter, StrideTwoFiltersOneSideOnly) {
    Noise noise;
    for (const int mode : {filter_low, filter_notch, filter_ladder_low}) {
        std::vector<float> stereo(2 * 300), left(300);
        for (float& x : stereo) x = noise.next();
        const std::vector<float> original = stereo;
        for (int i = 0; i < 300; ++i) left[i] = stereo[2 * i];
        Filter mono = make_filter(static_cast<float>(mode), 80, 90);
        Filter side = make_filter(static_cast<float>(mode), 80, 90);
        side.stride = 2;
        filter_render(mono, left.data(), left.data(), 300);
        filter_render(side, stereo.data(), stereo.data(), 300);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(stereo[2 * i], left[i]) << "mode " << mode << " frame " << i;
            ASSERT_EQ(stereo[2 * i + 1], original[2 * i + 1]) << "mode " << mode;
        }
    }
}

TEST(Filter, SwitchingFamiliesKeepsTheOtherFamilysCoefficients) {
    Filter filter = make_filter(filter_low, 64, 32);
    const float f = filter.f, r = filter.r;
    filter_setup(filter, FilterParams{filter_ladder_low, 100, 100}, synth_rate(44100));
    EXPECT_EQ(filter.f, f);
    EXPECT_EQ(filter.r, r);
    const float k = filter.k, p = filter.p, q = filter.q;
    filter_setup(filter, FilterParams{filter_band, 10, 10}, synth_rate(44100));
    EXPECT_EQ(filter.k, k);
    EXPECT_EQ(filter.p, p);
    EXPECT_EQ(filter.q, q);
}

// Ten minutes at 44100 Hz, one block of 128 at a time, with cutoff and
// resonance at every combination of 0 and 128, on noise and on silence. The
// five state-variable responses share one recursion, as do the two ladder
// ones, so each family cycles through its modes block by block.
TEST(FilterStress, TenMinutesOfExtremesStayFinite) {
    constexpr int kBlock = 128;
    constexpr int kBlocks = 10 * 60 * kRate / kBlock;
    for (const bool silent : {false, true}) {
        for (const float cutoff : {0.0f, 128.0f}) {
            for (const float resonance : {0.0f, 128.0f}) {
                Filter svf = make_filter(filter_low, cutoff, resonance);
                Filter ladder = make_filter(filter_ladder_low, cutoff, resonance);
                Noise noise;
                float in[kBlock], a[kBlock], b[kBlock];
                bool clean = true;
                int b_index = 0;
                for (; b_index < kBlocks && clean; ++b_index) {
                    for (float& x : in) x = silent ? 0.0f : noise.next();
                    svf.mode = filter_low + b_index % 5;
                    ladder.mode = filter_ladder_low + b_index % 2;
                    filter_render(svf, in, a, kBlock);
                    filter_render(ladder, in, b, kBlock);
                    clean = all_clean(a, kBlock) && all_clean(b, kBlock) &&
                            all_clean(&svf.low, 2) && all_clean(ladder.s, 5);
                }
                EXPECT_TRUE(clean) << "cutoff " << cutoff << " resonance " << resonance
                                   << (silent ? " silence" : " noise") << " block " << b_index;
            }
        }
    }
}

}  // namespace
