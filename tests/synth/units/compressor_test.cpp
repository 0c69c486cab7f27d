#include "synth/units/compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/signal_checks.h"
#include "tests/support/unit_params.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Parameter order: mode, stereo, auto gain, lookahead, threshold, ratio,
// attack, release, output gain.
using Params = std::vector<float>;

struct Unit {
    std::unique_ptr<Compressor> comp = std::make_unique<Compressor>();
    std::vector<float> levels = std::vector<float>(2 * 128);

    explicit Unit(const Params& params) {
        comp_init(*comp);
        comp_setup(*comp, params_from<CompParams>(params.data()));
    }
    // Renders any number of frames in blocks of at most 128.
    void render(float* buf, int frames) {
        for (int start = 0; start < frames; start += 128) {
            comp_render(*comp, buf + 2 * start, std::min(128, frames - start), levels.data());
        }
    }
};

using Noise = XorNoise<0x13579BDFu>;

// Threshold T = 8 * 2^(10 (v/128 - 1)).
double threshold(double v) {
    return 8.0 * std::pow(2.0, 10.0 * (v / 128.0 - 1.0));
}

double target_gain(double level, double ratio) {
    return level < 1.0 ? 1.0 : 1.0 / (1.0 + (level - 1.0) * ratio);
}

TEST(Compressor, ModeParameterZeroPassesTheBlockUntouchedAndUndelayed) {
    Noise noise;
    for (const float stereo : {0.0f, 1.0f}) {
        Unit unit({0, stereo, 1, 100, 0, 128, 0, 0, 127});
        std::vector<float> buf(2 * 1000);
        for (float& x : buf) x = noise.next();
        const std::vector<float> input = buf;
        unit.render(buf.data(), 1000);
        EXPECT_EQ(buf, input) << "stereo " << stereo;
    }
}

TEST(Compressor, LookaheadDelaysByOneMoreSample) {
    struct Case {
        float lookahead;
        int delay;
    };
    const Case cases[] = {{0, 1}, {1, 45}, {10, 442}, {64, 2823}, {127, 5602}};
    for (const Case& c : cases) {
        for (const float auto_gain : {0.0f, 1.0f}) {
            // Ratio 0: the gain stays 1, only the delay, T and G act.
            Unit unit({1, 1, auto_gain, c.lookahead, 64, 0, 10, 10, 80});
            const int frames = c.delay + 300;
            std::vector<float> buf(2 * frames, 0.0f);
            buf[0] = 0.5f;
            buf[1] = -0.25f;
            unit.render(buf.data(), frames);
            // Output gain 80 is G = 2; without auto gain the threshold cancels,
            // with it the output is lifted by 1/T = 4.
            const float scale = auto_gain != 0.0f ? 8.0f : 2.0f;
            for (int i = 0; i < frames; ++i) {
                const float l = i == c.delay ? 0.5f * scale : 0.0f;
                const float r = i == c.delay ? -0.25f * scale : 0.0f;
                ASSERT_NEAR(buf[2 * i], l, 1e-6) << "lookahead " << c.lookahead << " frame " << i;
                ASSERT_NEAR(buf[2 * i + 1], r, 1e-6)
                    << "lookahead " << c.lookahead << " frame " << i;
            }
        }
    }
}

// A steady tone well above the threshold: the gain settles at
// 1 / (1 + (level - 1) ratio), the level being the peak (square wave) or the
// RMS (sine over whole periods of the window) relative to T, of the mid signal
// when linked and of each side otherwise.
TEST(Compressor, SteadyToneSettlesAtTheRatioGain) {
    struct Case {
        float mode, stereo;
        double amp_left, amp_right;
        float threshold, ratio;
    };
    const Case cases[] = {
        {1, 0, 0.8, 0.4, 64, 64},  {1, 0, 0.5, 0.5, 40, 128}, {1, 1, 0.8, 0.1, 64, 64},
        {1, 1, 0.3, 0.9, 50, 100}, {2, 0, 0.8, 0.4, 64, 64},  {2, 0, 0.9, 0.9, 30, 128},
        {2, 1, 0.9, 0.5, 64, 64},  {2, 1, 0.2, 0.7, 45, 20},
    };
    for (const Case& c : cases) {
        Unit unit({c.mode, c.stereo, 0, 20, c.threshold, c.ratio, 40, 60, 64});
        const bool rms = c.mode == 2;
        const int frames = 5 * kRate;
        std::vector<float> buf(2 * frames);
        for (int i = 0; i < frames; ++i) {
            // Period 64 divides the 8192-sample window.
            const double wave = rms ? std::sin(2.0 * kPi * i / 64.0) : (i / 32 % 2 ? -1.0 : 1.0);
            buf[2 * i] = static_cast<float>(c.amp_left * wave);
            buf[2 * i + 1] = static_cast<float>(c.amp_right * wave);
        }
        unit.render(buf.data(), frames);
        const double form = rms ? 1.0 / std::sqrt(2.0) : 1.0;  // RMS of a unit sine
        const double t = threshold(c.threshold), ratio = c.ratio / 128.0;
        double level_left = c.amp_left * form / t, level_right = c.amp_right * form / t;
        if (c.stereo == 0) level_left = level_right = (c.amp_left + c.amp_right) / 2 * form / t;
        const double gl = target_gain(level_left, ratio), gr = target_gain(level_right, ratio);
        EXPECT_NEAR(unit.comp->gain_left, gl, 1e-3 * gl) << "mode " << c.mode << " " << c.stereo;
        EXPECT_NEAR(unit.comp->gain_right, gr, 1e-3 * gr) << "mode " << c.mode << " " << c.stereo;
        // Output gain 64 is G = 1: the output peak is the input peak times the gain.
        double peak_left = 0.0, peak_right = 0.0;
        for (int i = frames - 256; i < frames; ++i) {
            peak_left = std::max(peak_left, std::abs(static_cast<double>(buf[2 * i])));
            peak_right = std::max(peak_right, std::abs(static_cast<double>(buf[2 * i + 1])));
        }
        EXPECT_NEAR(peak_left, c.amp_left * gl, 2e-3 * c.amp_left);
        EXPECT_NEAR(peak_right, c.amp_right * gr, 2e-3 * c.amp_right);
    }
}

TEST(Compressor, ModeChangeResetsGainsAndDetectorButNotTheLine) {
    Params params = {1, 0, 0, 30, 40, 100, 20, 100, 64};
    Unit unit(params);
    Noise noise;
    std::vector<float> buf(2 * 20000);
    for (float& x : buf) x = noise.next();
    unit.render(buf.data(), 20000);
    ASSERT_LT(unit.comp->gain_left, 0.5f);

    // The same mode again keeps everything.
    const float gain = unit.comp->gain_left, peak = unit.comp->peak_left;
    comp_setup(*unit.comp, params_from<CompParams>(params.data()));
    EXPECT_EQ(unit.comp->gain_left, gain);
    EXPECT_EQ(unit.comp->peak_left, peak);

    // Linked to per side: gains back to 1, detector cleared, line kept.
    std::vector<float> line(unit.comp->line, unit.comp->line + 2 * COMP_LINE_FRAMES);
    const int32_t write_pos = unit.comp->write_pos, rms_pos = unit.comp->rms_pos;
    params[1] = 1;
    comp_setup(*unit.comp, params_from<CompParams>(params.data()));
    EXPECT_EQ(unit.comp->gain_left, 1.0f);
    EXPECT_EQ(unit.comp->gain_right, 1.0f);
    EXPECT_EQ(unit.comp->peak_left, 0.0f);
    EXPECT_EQ(unit.comp->peak_right, 0.0f);
    EXPECT_EQ(unit.comp->write_pos, write_pos);
    EXPECT_EQ(unit.comp->rms_pos, rms_pos);
    EXPECT_TRUE(std::equal(line.begin(), line.end(), unit.comp->line));

    // Peak to RMS: the ring and sums are cleared as well.
    params[0] = 2;
    unit.render(buf.data(), 1000);
    comp_setup(*unit.comp, params_from<CompParams>(params.data()));
    unit.render(buf.data(), 1000);
    ASSERT_NE(unit.comp->rms_sum_left, 0.0f);
    params[1] = 0;
    comp_setup(*unit.comp, params_from<CompParams>(params.data()));
    EXPECT_EQ(unit.comp->rms_sum_left, 0.0f);
    EXPECT_EQ(unit.comp->rms_sum_right, 0.0f);
    EXPECT_EQ(unit.comp->gain_left, 1.0f);
    for (float v : unit.comp->ring) ASSERT_EQ(v, 0.0f);
}

TEST(Compressor, FirstModeLinkedPeakRisesFromZeroThroughRelease) {
    // Initialisation leaves last_mode 0, so a first set-up in mode 0 keeps
    // the gains of 0; below the threshold they rise as 1 - (1 - release)^n.
    Unit unit({1, 0, 0, 0, 127, 64, 0, 40, 64});
    EXPECT_EQ(unit.comp->gain_left, 0.0f);
    std::vector<float> buf(2 * 128, 0.01f);
    unit.render(buf.data(), 128);
    const double release = std::pow(2.0, -16.0 * 40 / 128);
    const double expected = 1.0 - std::pow(1.0 - release, 128);
    EXPECT_NEAR(unit.comp->gain_left, expected, 1e-4);
    EXPECT_NEAR(unit.comp->gain_right, expected, 1e-4);
}

TEST(Compressor, RmsWindowSumsNeverTurnTheLevelIntoNan) {
    // After a full-scale passage leaves the window the running sums carry
    // rounding error and often sit just below zero; the level must stay a
    // number (a NaN gain would never recover).
    for (const float stereo : {0.0f, 1.0f}) {
        Unit unit({2, stereo, 0, 0, 0, 64, 0, 0, 64});
        Noise noise;
        std::vector<float> buf(2 * 40000, 0.0f);
        for (int i = 0; i < 2 * 20000; ++i) buf[i] = noise.next();
        unit.render(buf.data(), 40000);
        EXPECT_TRUE(all_clean(buf.data(), buf.size())) << "stereo " << stereo;
        EXPECT_TRUE(std::isfinite(unit.comp->gain_left));
        EXPECT_TRUE(std::isfinite(unit.comp->gain_right));
    }
}

// Ten minutes at 44100 Hz in each detector mode with every other parameter at
// 0 and at 128, on noise and on silence. (Mode and stereo themselves at 0 or
// 128 select off.)
TEST(CompressorStress, TenMinutesOfExtremesStayFinite) {
    constexpr int kBlock = 128;
    constexpr int kBlocks = 10 * 60 * kRate / kBlock;
    for (const bool silent : {false, true}) {
        for (const float extreme : {0.0f, 128.0f}) {
            for (const float mode : {1.0f, 2.0f}) {
                for (const float stereo : {0.0f, 1.0f}) {
                    Params params(9, extreme);
                    params[0] = mode;
                    params[1] = stereo;
                    Unit unit(params);
                    Noise noise;
                    float buf[2 * kBlock];
                    bool clean = true;
                    int block = 0;
                    for (; block < kBlocks && clean; ++block) {
                        for (float& x : buf) x = silent ? 0.0f : noise.next();
                        comp_render(*unit.comp, buf, kBlock, unit.levels.data());
                        const Compressor& c = *unit.comp;
                        clean = all_clean(buf, 2 * kBlock) && all_clean(&c.gain_left, 4) &&
                                all_clean(&c.rms_sum_left, 2) && all_clean(unit.levels.data(), 256);
                    }
                    clean = clean && all_clean(unit.comp->line, 2 * COMP_LINE_FRAMES) &&
                            all_clean(unit.comp->ring, 2 * COMP_RING_FRAMES);
                    EXPECT_TRUE(clean)
                        << "mode " << mode << " stereo " << stereo << " params " << extreme
                        << (silent ? " silence" : " noise") << " block " << block;
                }
            }
        }
    }
}

}  // namespace
