// The loudness measurement against signals whose loudness is worked out from
// the K-weighting filter of ITU-R BS.1770 (its published 48 kHz coefficients):
//   L = -0.691 + 10 log10(sum over channels of the mean square after weighting).
#include "tools/songrender/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kRate = 48000;

// |H(f)|² of the two weighting stages at 48 kHz (shelf, then high-pass).
double k_weight_power(double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / kRate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> shelf =
        (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z2) /
        (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z2);
    const std::complex<double> high_pass =
        (1.0 - 2.0 * z1 + z2) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z2);
    return std::norm(shelf * high_pass);
}

Loudness measure(const std::vector<double>& frames) {
    LoudnessMeter meter{};
    EXPECT_TRUE(loudness_open(&meter, kRate));
    EXPECT_TRUE(loudness_add(&meter, frames.data(), frames.size() / 2));
    Loudness l{};
    EXPECT_TRUE(loudness_result(&meter, &l));
    loudness_close(&meter);
    return l;
}

TEST(Loudness, FullScaleSineOfOneKilohertzInBothChannels) {
    // Mean square 1/2 per channel, times the weighting at 1 kHz (+0.69 dB):
    // L = -0.691 + 10 log10(2 · 0.5 · |H(1000)|²), about 0.00 LUFS.
    const double expected = -0.691 + 10 * std::log10(2 * 0.5 * k_weight_power(1000));
    std::vector<double> frames(2 * 10 * kRate);
    for (std::size_t n = 0; n < frames.size() / 2; ++n)
        frames[2 * n] = frames[2 * n + 1] = std::sin(2 * kPi * 1000.0 * double(n) / kRate);
    const Loudness l = measure(frames);
    EXPECT_NEAR(expected, 0.0, 0.01);
    EXPECT_NEAR(l.integrated, expected, 0.05);
    EXPECT_NEAR(l.range, 0.0, 0.1);  // a steady tone has no loudness range
    // Sample n = 12 of every 48 lands on the crest: the peaks are full scale.
    EXPECT_NEAR(l.sample_peak, 1.0, 1e-9);
    EXPECT_NEAR(20 * std::log10(l.true_peak), 0.0, 0.1);
}

TEST(Loudness, PinkNoiseAtMinus20DbfsWithinHalfAUnitOfItsNominal) {
    // Pink noise as 240 tones spaced evenly on a log scale from 20 Hz to 20 kHz
    // (equal power per octave), equal amplitudes with random phases, scaled to
    // -20 dBFS RMS per channel; the channels have independent phases. Its
    // nominal loudness is the sum of the weighted tone powers.
    constexpr int kTones = 240;
    constexpr double kRms = 0.1;  // -20 dBFS
    const double amplitude = kRms * std::sqrt(2.0 / kTones);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> phase(0, 2 * kPi);
    std::vector<double> frames(2 * 10 * kRate);
    double weighted = 0;
    for (int k = 0; k < kTones; ++k) {
        const double f = 20.0 * std::pow(1000.0, (k + 0.5) / kTones);
        weighted += 2 * amplitude * amplitude / 2 * k_weight_power(f);
        for (int c = 0; c < 2; ++c) {
            // A rotating phasor per tone: exact enough over 10 s in doubles.
            const std::complex<double> step = std::polar(1.0, 2 * kPi * f / kRate);
            std::complex<double> p = std::polar(amplitude, phase(rng));
            for (std::size_t n = 0; n < frames.size() / 2; ++n) {
                frames[2 * n + c] += p.imag();
                p *= step;
            }
        }
    }
    const double nominal = -0.691 + 10 * std::log10(weighted);
    const Loudness l = measure(frames);
    EXPECT_NEAR(l.integrated, nominal, 0.5) << "nominal " << nominal;
    EXPECT_LT(l.range, 1.0);
}

TEST(Loudness, SilenceHasNoIntegratedLoudness) {
    const Loudness l = measure(std::vector<double>(2 * kRate, 0.0));
    EXPECT_TRUE(std::isinf(l.integrated) && l.integrated < 0);
    EXPECT_EQ(l.sample_peak, 0.0);
}

}  // namespace
