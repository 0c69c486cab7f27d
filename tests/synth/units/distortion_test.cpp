/*
 * Checks each distortion mode against a closed form or a hand-run reference: 0 passes through, 1
 * is an arctangent overdrive, 2 a biased clip, 3 a bit crusher and 4 a sample-and-hold decimator.
 * Modes 5 to 15 run the two embedded filters, and all modes are taken modulo 16. Units are built
 * by make_dist from mode, input gain, A and B. Single samples go through mono, which keeps the
 * unit's state between calls. A ten-minute stress run cycles every mode at extreme settings.
 */
#include "synth/units/distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/signal_checks.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kRate = 44100;

Distortion make_dist(float mode, float gain, float a, float b) {
    Distortion dist{};
    // Reset comes before setup so state such as the decimator hold and the filter history starts
    // cleared.
    dist_reset(dist);
    const float params[4] = {mode, gain, a, b};
    dist_setup(dist, params_from<DistParams>(params), synth_rate(44100));
    return dist;
}

float mono(Distortion& dist, float x) {
    dist_render_mono(dist, &x, 1);
    return x;
}

using Noise = XorNoise<0x9E3779B9u>;

// Input gain from parameter v: 2^((v - 32)/16).
double input_gain(double v) {
    // For example, 32 gives 1, 48 gives 2, 0 gives 0.25 and 99 gives 2^(67/16) ≈ 18.3.
    return std::pow(2.0, (v - 32.0) / 16.0);
}

TEST(Distortion, OverdriveFollowsTheArctangentCurve) {
    struct Case {
        float gain, a, b, x;
    };
    const Case cases[] = {
        {32, 128, 64, 1.0f},  {32, 128, 64, -1.0f}, {32, 64, 64, 0.3f},   {64, 100, 64, 0.5f},
        {0, 128, 64, 0.9f},   {32, 128, 96, 0.0f},  {32, 128, 16, 0.25f}, {99, 127, 64, 0.2f},
        {99, 127, 64, -0.7f}, {127, 64, 100, 1.0f},
    };
    for (const Case& c : cases) {
        Distortion dist = make_dist(1, c.gain, c.a, c.b);
        const double g = input_gain(c.gain);
        // Dividing by atan(g) makes an input of 1 at zero bias land exactly on A/128, whatever the
        // gain.
        const double scale = (c.a / 128.0) / std::atan(g);
        // Bias is B − 64 over 64, scaled by the gain, so B 96 adds half the gain inside the
        // arctangent.
        const double bias = (c.b - 64.0) / 64.0 * g;
        const double expected = std::atan(c.x * g + bias) * scale;
        // Scale can exceed 1: gain 0 with A 128 gives 1/atan(0.25) ≈ 4.08, so the tolerance grows
        // with it.
        EXPECT_NEAR(mono(dist, c.x), expected, 5e-5 * std::max(1.0, scale))
            << "gain " << c.gain << " A " << c.a << " B " << c.b << " x " << c.x;
    }
    // Amplitude 1 at bias 0 leaves at A/128.
    Distortion unit = make_dist(1, 50, 96, 64);
    // With A 96 the output for an input of 1 is 96/128 = 0.75.
    EXPECT_NEAR(mono(unit, 1.0f), 0.75, 5e-5);
}

TEST(Distortion, OverdriveLargeArgumentApproachesItsCeilingMonotonically) {
    Distortion dist = make_dist(1, 99, 128, 64);
    // acos(0) is π/2, the limit of the arctangent, so with A 128 the ceiling is (π/2)/atan(g).
    const double ceiling = std::acos(0.0) * (1.0 / std::atan(input_gain(99)));
    float previous = mono(dist, 0.0f);
    // x grows by 5 % per step from 0.01 to 1000, about 236 steps. Each output must not fall, must
    // stay under the ceiling, and must be odd in x at zero bias.
    for (float x = 0.01f; x < 1000.0f; x *= 1.05f) {
        const float y = mono(dist, x);
        ASSERT_GE(y, previous) << x;
        ASSERT_LE(y, ceiling + 1e-4) << x;
        EXPECT_NEAR(mono(dist, -x), -y, 1e-6) << x;
        previous = y;
    }
    EXPECT_NEAR(previous, ceiling, 1e-3);
}

TEST(Distortion, ClipWithBias) {
    struct Case {
        float gain, a, b, x, expected;
    };
    // Gain 32 is unity; A/128 is the output scale; bias (B - 64)/64 x gain.
    const Case cases[] = {
        {32, 64, 64, 0.5f, 0.25f},   {32, 64, 64, 2.0f, 0.5f},
        {32, 64, 64, -3.0f, -0.5f},  {32, 128, 64, -0.25f, -0.25f},
        {32, 64, 127, 0.5f, 0.5f},   {32, 64, 127, -1.0f, -0.0078125f},
        {48, 128, 32, 0.5f, 0.0f},   {48, 128, 32, 0.25f, -0.5f},
        {127, 64, 127, -0.5f, 0.5f}, {127, 64, 127, 0.5f, 0.5f},
        {127, 64, 0, 0.9f, -0.5f},
    };
    // Traced: gain 48 and B 32 give g = 2 and bias −1, so 0.25 becomes −0.5 before the clip. With
    // gain 32 and B 127, −1 + 63/64 = −1/64, and times A/128 = 0.5 that gives −0.0078125.
    for (const Case& c : cases) {
        Distortion dist = make_dist(2, c.gain, c.a, c.b);
        EXPECT_NEAR(mono(dist, c.x), c.expected, 1e-6)
            << "gain " << c.gain << " A " << c.a << " B " << c.b << " x " << c.x;
    }
}

TEST(Distortion, BitCrusherStepsAndPattern) {
    struct Case {
        float a, b, x;
        int expected;  // output in units of 2^-15
    };
    const Case cases[] = {
        // A = 0: plain 16-bit rounding, ties to even, clamped to +-32767.
        {0, 0, 0.1f, 3277},
        {0, 0, 1.5f / 32768, 2},
        {0, 0, 2.5f / 32768, 2},
        {0, 0, -1.5f / 32768, -2},
        {0, 0, 1.0f, 32767},
        {0, 0, -1.0f, -32767},
        {0, 0, 0.0f, 0},
        // A = 1: steps of 257.
        {1, 0, 0.1f, 13 * 257},
        {1, 0, 0.5f, 64 * 257},
        {1, 0, -0.5f, -64 * 257},
        // A = 127: steps of 32513.
        {127, 0, 0.5f, 32513},
        {127, 0, 0.4f, 0},
        {127, 0, -0.9f, -32513},
        // B toggles bits 9.. of the 16-bit value: 1 -> 512, 3 -> 1536.
        {0, 1, 0.0f, 512},
        {0, 1, 0.1f, 3277 + 512},
        {0, 1, 1.0f, 32767 - 512},
        {0, 1, -1.0f, -32767 + 512},
        {0, 3, 0.0f, 1536},
        {0, 127, 0.0f, 127 * 512},
    };
    // Worked cases: 0.1 × 32768 = 3276.8 rounds to 3277. At A 1 that is 12.75 steps of 257, so 13.
    // At A 127, 0.4 gives 13107, under half a step of 32513, so 0. B acts as an exclusive-or, so
    // at full scale it lowers 32767 by 512.
    for (const Case& c : cases) {
        Distortion dist = make_dist(3, 32, c.a, c.b);
        EXPECT_EQ(mono(dist, c.x), c.expected / 32768.0f)
            << "A " << c.a << " B " << c.b << " x " << c.x;
    }
    // The input gain scales before quantising: gain 48 doubles.
    Distortion hot = make_dist(3, 48, 0, 0);
    // 0.1 × 2 × 32768 = 6553.6, rounded to 6554.
    EXPECT_EQ(mono(hot, 0.1f), 6554 / 32768.0f);
}

TEST(Distortion, DecimatorHoldsForTheStepCount) {
    // A = 64: the counter wraps every 32 samples, on the 32nd sample.
    Distortion dist = make_dist(4, 32, 64, 0);
    std::vector<float> buf(320);
    for (int i = 0; i < 320; ++i) buf[i] = static_cast<float>(i + 1);
    dist_render_mono(dist, buf.data(), 320);
    for (int i = 0; i < 320; ++i) {
        // The hold starts at 0 from reset. Frame 31 loads 32 and holds it through frame 62, frame
        // 63 loads 64, and so on.
        const float expected = i < 31 ? 0.0f : static_cast<float>((i + 1) / 32 * 32);
        ASSERT_EQ(buf[i], expected) << i;
    }
    // A = 127: a new value on about 2^(-10/128) of the samples (95 in 100).
    Distortion fast = make_dist(4, 0, 127, 99);
    std::vector<float> ramp(100000);
    for (int i = 0; i < 100000; ++i) ramp[i] = static_cast<float>(i + 1);
    dist_render_mono(fast, ramp.data(), 100000);
    int changes = 0;
    for (int i = 1; i < 100000; ++i) changes += ramp[i] != ramp[i - 1];
    // The expected count is 100000 × 2^(−10/128) ≈ 94729, within two.
    EXPECT_NEAR(changes, 100000 * std::pow(2.0, -10.0 / 128.0), 2.0);

    // A = 128 converts 2^31 out of range: a step of 0 freezes the last value.
    const float frozen_params[4] = {4, 32, 128, 0};
    dist_setup(dist, params_from<DistParams>(frozen_params), synth_rate(44100));
    EXPECT_EQ(dist.decim_step, 0u);
    for (float& x : buf) x = 5.0f;
    dist_render_mono(dist, buf.data(), 320);
    // The last held value, 320 from the earlier ramp, survives the new set-up and the input of 5s.
    for (float y : buf) ASSERT_EQ(y, 320.0f);
}

TEST(Distortion, StereoDecimatorStepsPerFrame) {
    Distortion dist = make_dist(4, 32, 64, 0);
    std::vector<float> buf(2 * 96);
    for (int i = 0; i < 96; ++i) {
        buf[2 * i] = static_cast<float>(i + 1);
        buf[2 * i + 1] = -static_cast<float>(i + 1);
    }
    dist_render_stereo(dist, buf.data(), 96);
    for (int i = 0; i < 96; ++i) {
        const float expected = i < 31 ? 0.0f : static_cast<float>((i + 1) / 32 * 32);
        ASSERT_EQ(buf[2 * i], expected) << i;
        // Both sides load on the same frame: the counter advances once per frame, not once per
        // value.
        ASSERT_EQ(buf[2 * i + 1], -expected) << i;
    }
}

TEST(Distortion, MemorylessModesTreatStereoValuesAlike) {
    Noise noise;
    for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        Distortion a = make_dist(mode, 70, 90, 40);
        Distortion b = a;
        std::vector<float> stereo(256);
        for (float& x : stereo) x = noise.next();
        std::vector<float> flat = stereo;
        // Modes 0 to 3 act on each value alone, so 128 stereo frames equal 256 mono samples.
        dist_render_stereo(a, stereo.data(), 128);
        dist_render_mono(b, flat.data(), 256);
        EXPECT_EQ(stereo, flat) << "mode " << mode;
    }
    Distortion off = make_dist(0, 127, 127, 127);
    std::vector<float> buf = {0.5f, -2.0f, 3.0f};
    // Mode 0 passes values outside ±1 through unchanged, even with every other parameter at an
    // extreme.
    dist_render_mono(off, buf.data(), 3);
    EXPECT_EQ(buf, (std::vector<float>{0.5f, -2.0f, 3.0f}));
}

// The filter modes run the embedded filters: per side for 5..9, over the
// interleaved values for 10..15; mono uses the first filter.
TEST(Distortion, FilterModesPerSideAndInterleaved) {
    Noise noise;
    struct Case {
        float mode;
        int filter_mode;
        bool interleaved;
    };
    // These cases follow filter mode (mode − 4) mod 8; for example, 12 gives 0 and 15 gives 3.
    const Case cases[] = {{5, 1, false}, {7, 3, false}, {9, 5, false}, {10, 6, true},
                          {11, 7, true}, {12, 0, true}, {13, 1, true}, {15, 3, true}};
    for (const Case& c : cases) {
        Distortion dist = make_dist(c.mode, 99, 70, 100);
        Filter left{}, right{};
        filter_reset(left);
        filter_reset(right);
        // The reference filters take the distortion's A and B but not its gain of 99, so input
        // gain has no effect in these modes.
        const float fp[3] = {static_cast<float>(c.filter_mode), 70, 100};
        filter_setup(left, params_from<FilterParams>(fp), synth_rate(44100));
        filter_setup(right, params_from<FilterParams>(fp), synth_rate(44100));
        std::vector<float> stereo(2 * 200), l(200), r(200);
        for (float& x : stereo) x = noise.next();
        std::vector<float> flat = stereo;
        for (int i = 0; i < 200; ++i) {
            l[i] = stereo[2 * i];
            r[i] = stereo[2 * i + 1];
        }
        for (int block = 0; block < 2; ++block) {
            // Two blocks of 100 frames (200 floats each) show that the filter history carries
            // across calls.
            dist_render_stereo(dist, stereo.data() + 200 * block, 100);
        }
        if (c.interleaved) {
            // Interleaved modes run one filter over all 400 values as a single stream.
            filter_render(left, flat.data(), flat.data(), 400);
            EXPECT_EQ(stereo, flat) << "mode " << c.mode;
        } else {
            filter_render(left, l.data(), l.data(), 200);
            filter_render(right, r.data(), r.data(), 200);
            for (int i = 0; i < 200; ++i) {
                ASSERT_EQ(stereo[2 * i], l[i]) << "mode " << c.mode << " frame " << i;
                ASSERT_EQ(stereo[2 * i + 1], r[i]) << "mode " << c.mode << " frame " << i;
            }
        }
    }
    // Per side: a constant on the left does not reach the right.
    Distortion dist = make_dist(5, 32, 64, 0);
    std::vector<float> buf(2 * 20000, 0.0f);
    for (int i = 0; i < 20000; ++i) buf[2 * i] = 1.0f;
    dist_render_stereo(dist, buf.data(), 20000);
    // Mode 5 (filter mode 1) passes the settled constant at unity on the left, while the right
    // stays near 0.
    EXPECT_NEAR(buf[2 * 19999], 1.0f, 1e-3);
    EXPECT_NEAR(buf[2 * 19999 + 1], 0.0f, 1e-3);
    // Mono uses the first filter as a plain filter.
    Distortion m = make_dist(6, 0, 80, 30);
    Filter ref{};
    filter_reset(ref);
    const float fp[3] = {2, 80, 30};
    filter_setup(ref, params_from<FilterParams>(fp), synth_rate(44100));
    std::vector<float> a(300), b;
    for (float& x : a) x = noise.next();
    b = a;
    dist_render_mono(m, a.data(), 300);
    filter_render(ref, b.data(), b.data(), 300);
    EXPECT_EQ(a, b);
}

TEST(Distortion, ModesWrapModuloSixteen) {
    Noise noise;
    for (int mode = 0; mode < 16; ++mode) {
        Distortion a = make_dist(static_cast<float>(mode), 50, 80, 70);
        // Mode + 16 must give bit-identical output.
        Distortion b = make_dist(static_cast<float>(mode + 16), 50, 80, 70);
        std::vector<float> x(256), y;
        for (float& v : x) v = noise.next();
        y = x;
        dist_render_stereo(a, x.data(), 128);
        dist_render_stereo(b, y.data(), 128);
        EXPECT_EQ(x, y) << "mode " << mode;
    }
}

// Ten minutes at 44100 Hz, mono and stereo, every mode in turn block by block
// (so the decimator and the filters keep state across their turns), with
// gain, A and B all at 0 or all at 128, on noise and on silence.
TEST(DistortionStress, TenMinutesOfExtremesStayFinite) {
    constexpr int kBlock = 128;
    constexpr int kBlocks = 10 * 60 * kRate / kBlock;
    for (const bool silent : {false, true}) {
        for (const float extreme : {0.0f, 128.0f}) {
            Distortion mono_dist = make_dist(0, extreme, extreme, extreme);
            Distortion stereo_dist = mono_dist;
            Noise noise;
            float m[kBlock], s[2 * kBlock];
            bool clean = true;
            int block = 0;
            for (; block < kBlocks && clean; ++block) {
                // Set-up runs every block with the next mode modulo 16. The extreme 128 includes A
                // = 128, which gives the decimator a step of 0.
                const float params[4] = {static_cast<float>(block % 16), extreme, extreme, extreme};
                dist_setup(mono_dist, params_from<DistParams>(params), synth_rate(44100));
                dist_setup(stereo_dist, params_from<DistParams>(params), synth_rate(44100));
                for (float& x : m) x = silent ? 0.0f : noise.next();
                for (float& x : s) x = silent ? 0.0f : noise.next();
                dist_render_mono(mono_dist, m, kBlock);
                dist_render_stereo(stereo_dist, s, kBlock);
                clean = all_clean(m, kBlock) && all_clean(s, 2 * kBlock);
                for (const Distortion* d : {&mono_dist, &stereo_dist}) {
                    // Besides the output, the two hold floats from hold_left and the seven state
                    // floats from each filter's low are checked.
                    clean = clean && all_clean(&d->hold_left, 2) &&
                            all_clean(&d->filter[0].low, 7) && all_clean(&d->filter[1].low, 7);
                }
            }
            EXPECT_TRUE(clean) << "params " << extreme << (silent ? " silence" : " noise")
                               << " block " << block;
        }
    }
}

}  // namespace
