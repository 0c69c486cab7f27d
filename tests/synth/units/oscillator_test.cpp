#include "synth/units/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/units/numeric.h"
#include "tests/support/unit_params.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoTo32 = 4294967296.0;

// Parameters as a patch would give them: transpose and detune 64 mean no offset.
struct OscSettings {
    float mode = 0, ring = 0, transpose = 64, detune = 64, colour = 64, volume = 128;
};

Oscillator make_osc(const OscSettings& p, float pitch = 60.0f) {
    Oscillator osc{};
    osc_reset(osc, 0);
    osc.pitch = pitch;
    const float v[6] = {p.mode, p.ring, p.transpose, p.detune, p.colour, p.volume};
    osc_setup(osc, params_from<::OscParams>(v), synth_rate(44100));
    return osc;
}

// The ideal continuous waveforms over a phase fraction f in [0, 1).
double ideal_tri_saw(double f, double c, double g) {
    if (f < c) return -g + 2 * g * f / c;
    return g - 2 * g * (f - c) / (1 - c);
}
double ideal_pulse(double f, double c, double g) {
    return f < c ? g : -g;
}

// Integral of a piecewise-linear waveform over [a, b] within [0, 1]: the
// trapezoid rule is exact on each linear piece between breakpoints.
template <class W>
double integrate_linear(W w, double a, double b, double c) {
    const double eps = 1e-12;
    double total = 0;
    double pts[3] = {a, b, b};
    int count = 2;
    if (a < c && c < b) {
        pts[1] = c;
        count = 3;
    }
    for (int k = 0; k + 1 < count; ++k) {
        const double u = pts[k], v = pts[k + 1];
        // Evaluate just inside the piece so the jump at c lands on the right side.
        total += 0.5 * (w(u + eps * (v - u)) + w(v - eps * (v - u))) * (v - u);
    }
    return total;
}

// Exact mean of w over the phase interval of length d ending at p (wrapping).
template <class W>
double exact_mean(W w, double p, double d, double c) {
    if (p - d >= 0) return integrate_linear(w, p - d, p, c) / d;
    return (integrate_linear(w, p - d + 1, 1.0, c) + integrate_linear(w, 0.0, p, c)) / d;
}

}  // namespace

// Each tri_saw and pulse sample is the mean of the ideal waveform over the
// step that ends at the sample's phase, including steps across the peak or
// edge and across the wrap.
TEST(Oscillator, TriSawAndPulseAreExactMeansOverTheLastStep) {
    struct Step {
        uint32_t increment;  // multiples of 512 so that the fractions are exact
    };
    const Step steps[] = {{0x01234600u}, {0x0B2C3E00u}, {0x40000000u},
                          {0x80000000u}, {0xB3579A00u}, {0x0000C800u}};
    const float colours[] = {0, 64, 100};
    const float gain = 100.0f / 128.0f;
    for (int mode : {osc_tri_saw, osc_pulse}) {
        for (float colour : colours) {
            for (const Step& s : steps) {
                OscSettings p;
                p.mode = static_cast<float>(mode);
                p.colour = colour;
                p.volume = 100;
                Oscillator osc = make_osc(p);
                osc.increment = s.increment;
                osc.phase = 0x00123400u;
                const double c = colour / 128.0;
                const double d = s.increment / kTwoTo32;
                const int n = 300;
                std::vector<float> buf(n, 0.0f);
                const uint32_t start = osc.phase;
                osc_render(osc, buf.data(), n, nullptr, nullptr);
                // Float arithmetic divided by a short step loses precision.
                const double tol = 2e-6 * (1 + 1 / d);
                for (int i = 0; i < n; ++i) {
                    const double f = static_cast<uint32_t>(start + i * s.increment) / kTwoTo32;
                    double want;
                    if (mode == osc_tri_saw) {
                        want = exact_mean([&](double x) { return ideal_tri_saw(x, c, gain); }, f, d,
                                          c);
                    } else {
                        want =
                            exact_mean([&](double x) { return ideal_pulse(x, c, gain); }, f, d, c);
                    }
                    ASSERT_NEAR(buf[i], want, tol)
                        << "mode " << mode << " colour " << colour << " increment " << s.increment
                        << " sample " << i;
                }
                EXPECT_EQ(osc.phase, static_cast<uint32_t>(start + n * s.increment));
            }
        }
    }
}

TEST(Oscillator, ColourMapsToTheBreakPhase) {
    struct Case {
        float colour;
        uint32_t break_phase;
        float damp;
    };
    const Case cases[] = {
        {0, 0u, 1.0f},
        {32, 0x40000000u, 0.5f},
        {64, 0x80000000u, 1.0f - 0.70710678f},
        {100, 0xC8000000u, 1.0f - 0.88388348f},
        {128, 0u, 0.0f},  // 2^31 is out of range: 0x80000000 doubled wraps to 0
    };
    for (const Case& c : cases) {
        OscSettings p;
        p.colour = c.colour;
        const Oscillator osc = make_osc(p);
        EXPECT_EQ(osc.break_phase, c.break_phase) << c.colour;
        EXPECT_NEAR(osc.noise_damp, c.damp, 1e-6) << c.colour;
    }
}

// Pitch 60 sounds at 261.6256 / 2 Hz; an octave doubles it. Counted from the
// rising zero crossings of one second of the sine.
TEST(Oscillator, PitchSixtySoundsAt130Hz) {
    struct Case {
        float pitch, transpose, detune;
        double hz;
    };
    const Case cases[] = {
        {60, 64, 64, 130.8127899},
        {72, 64, 64, 261.6255798},
        {60, 52, 64, 65.4063950},    // oscillator transpose -12
        {60, 64, 128, 134.6458972},  // detune +0.5 semitone
    };
    for (const Case& c : cases) {
        OscSettings p;
        p.mode = osc_sine;
        p.transpose = c.transpose;
        p.detune = c.detune;
        Oscillator osc = make_osc(p, c.pitch);
        std::vector<float> buf(44100, 0.0f);
        osc_render(osc, buf.data(), 44100, nullptr, nullptr);
        int crossings = 0;
        double first = -1, last = -1;
        for (int i = 1; i < 44100; ++i) {
            if (buf[i - 1] < 0 && buf[i] >= 0) {
                const double t = i - 1 + buf[i - 1] / (buf[i - 1] - buf[i]);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        const double hz = (crossings - 1) * 44100.0 / (last - first);
        EXPECT_NEAR(hz, c.hz, 0.01) << "pitch " << c.pitch;
        EXPECT_NEAR(crossings, c.hz, 1.0);
    }
}

TEST(Oscillator, ExtremePitchGivesHalfACyclePerSample) {
    OscSettings p;
    p.transpose = 128;
    p.detune = 128;
    const Oscillator osc = make_osc(p, 191.0f);
    EXPECT_EQ(osc.increment, 0x80000000u);
}

TEST(Oscillator, SineFollowsTheSineOfThePhase) {
    OscSettings p;
    p.mode = osc_sine;
    p.volume = 96;
    Oscillator osc = make_osc(p);
    osc.increment = 0x01234567u;
    osc.phase = 0xF0000000u;
    const uint32_t start = osc.phase;
    std::vector<float> buf(1000, 0.25f);
    osc_render(osc, buf.data(), 1000, nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t ph = start + static_cast<uint32_t>(i) * osc.increment;
        const double want = 0.25 + 0.75 * std::sin(2 * kPi * ph / kTwoTo32);
        ASSERT_NEAR(buf[i], want, 1e-5) << i;
    }
}

// Ring mode multiplies the buffer by the waveform instead of adding it.
TEST(Oscillator, RingModeMultiplies) {
    for (int mode : {osc_tri_saw, osc_pulse, osc_sine, osc_noise, osc_fm_sine}) {
        OscSettings p;
        p.mode = static_cast<float>(mode);
        p.colour = 40;
        p.volume = 90;
        Oscillator plain = make_osc(p);
        p.ring = 1;
        Oscillator ring = make_osc(p);
        const int n = 256;
        std::vector<float> wave(n, 0.0f), input(n), buf(n);
        for (int i = 0; i < n; ++i) input[i] = buf[i] = 0.5f - 0.003f * i;
        // The plain oscillator on silence gives the waveform; fm_sine reads
        // its input, so it gets the same input and replaces it.
        if (mode == osc_fm_sine) wave = input;
        osc_render(plain, wave.data(), n, nullptr, nullptr);
        osc_render(ring, buf.data(), n, nullptr, nullptr);
        for (int i = 0; i < n; ++i) {
            ASSERT_FLOAT_EQ(buf[i], input[i] * wave[i]) << "mode " << mode << " sample " << i;
        }
    }
}

// fm_sine replaces the buffer with a sine whose phase is advanced by twice
// the buffer value (in cycles).
TEST(Oscillator, FmSineReplacesWithThePhaseModulatedSine) {
    OscSettings p;
    p.mode = osc_fm_sine;
    p.volume = 64;
    Oscillator osc = make_osc(p);
    osc.increment = 0x02000000u;
    const int n = 200;
    std::vector<float> buf(n);
    for (int i = 0; i < n; ++i) buf[i] = 0.3f * std::sin(0.05f * i);
    const std::vector<float> in = buf;
    osc_render(osc, buf.data(), n, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        const double frac = static_cast<uint32_t>(i * 0x02000000u) / kTwoTo32;
        const double want = 0.5 * std::sin(2 * kPi * (frac + 2 * in[i]));
        ASSERT_NEAR(buf[i], want, 2e-5) << i;
    }
}

// The aux modes replace the buffer with 0.6 * gain * (L + R) of their bus, or
// multiply by it in ring mode; the other bus is not read.
TEST(Oscillator, AuxModesReadTheirOwnBus) {
    const int n = 64;
    std::vector<float> bus_a(2 * n), bus_b(2 * n);
    for (int i = 0; i < 2 * n; ++i) {
        bus_a[i] = 0.01f * i - 0.4f;
        bus_b[i] = 0.5f - 0.02f * i;
    }
    for (int mode : {osc_aux_a, osc_aux_b}) {
        for (int ring : {0, 1}) {
            OscSettings p;
            p.mode = static_cast<float>(mode);
            p.ring = static_cast<float>(ring);
            p.volume = 32;  // gain 0.25
            Oscillator osc = make_osc(p);
            std::vector<float> buf(n, 2.0f);
            osc_render(osc, buf.data(), n, bus_a.data(), bus_b.data());
            const std::vector<float>& bus = mode == osc_aux_a ? bus_a : bus_b;
            for (int i = 0; i < n; ++i) {
                const double s = 0.6 * 0.25 * (bus[2 * i] + bus[2 * i + 1]);
                ASSERT_NEAR(buf[i], ring ? 2.0 * s : s, 1e-6) << mode << " " << ring << " " << i;
            }
        }
        // A missing bus reads as silence.
        OscSettings p;
        p.mode = static_cast<float>(mode);
        Oscillator osc = make_osc(p);
        std::vector<float> buf(n, 2.0f);
        osc_render(osc, buf.data(), n, nullptr, nullptr);
        for (float v : buf) ASSERT_EQ(v, 0.0f);
    }
}

TEST(Oscillator, OffLeavesTheBufferAndModeUsesTheLowThreeBits) {
    OscSettings p;
    p.mode = 8;  // 8 & 7 = off
    p.ring = 1;
    Oscillator osc = make_osc(p);
    std::vector<float> buf(32, 0.7f);
    osc_render(osc, buf.data(), 32, nullptr, nullptr);
    for (float v : buf) ASSERT_EQ(v, 0.7f);
    EXPECT_EQ(osc.phase, 0u);

    p.mode = 11;  // 11 & 7 = sine
    p.ring = 2;   // bit 0 clear: adds
    osc = make_osc(p);
    osc.phase = 0x40000000u;  // the peak
    osc_render(osc, buf.data(), 1, nullptr, nullptr);
    EXPECT_NEAR(buf[0], 1.7f, 1e-5);
}

// The noise generator and its filter, worked by hand for the first samples
// from each of the three seeds: f = 2^-5 (no transpose), r = 0.5 (colour 32).
TEST(Oscillator, NoiseFollowsTheSeededGeneratorAndFilter) {
    const uint32_t seeds[3][3] = {
        {0xACA226E6u, 0xA48C0909u, 0x300AE648u},  // from 0xDEADBEEF
        {0xF3F9CA1Cu, 0x0A9AAB37u, 0x3CDC31CEu},  // from 0xBAADF00D
        {0x05BEC961u, 0xC0421880u, 0xB9EA75EBu},  // from 0xD3ADC0DE
    };
    for (int index = 0; index < 3; ++index) {
        OscSettings p;
        p.mode = osc_noise;
        p.colour = 32;
        p.volume = 64;
        Oscillator osc = make_osc(p);
        osc_reset(osc, index);
        EXPECT_FLOAT_EQ(osc.noise_coef, 0.03125f);
        float buf[3] = {0, 0, 0};
        osc_render(osc, buf, 3, nullptr, nullptr);
        double low = 0, band = 0;
        for (int i = 0; i < 3; ++i) {
            const double white = 2.0 * (1.0 + (seeds[index][i] >> 9) / 8388608.0) - 3.0;
            low += 0.03125 * band;
            const double high = white - 0.5 * band - low;
            band += 0.03125 * high;
            EXPECT_NEAR(buf[i], 0.5 * (band + 0.5 * (high + low)), 1e-6)
                << "seed " << index << " sample " << i;
        }
        EXPECT_EQ(osc.seed, seeds[index][2]);
        EXPECT_NEAR(osc.noise_low, low, 1e-6);
        EXPECT_NEAR(osc.noise_band, band, 1e-6);
    }
}

TEST(Oscillator, NoiseFilterFrequencyFollowsTransposeNotPitch) {
    OscSettings p;
    p.mode = osc_noise;
    p.transpose = 0;  // offset -64: 2^-5 * 2^-5
    EXPECT_FLOAT_EQ(make_osc(p, 30).noise_coef, 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(make_osc(p, 100).noise_coef, 1.0f / 1024.0f);
    p.transpose = 128;  // offset +64: 2^0
    EXPECT_FLOAT_EQ(make_osc(p).noise_coef, 1.0f);
}

namespace {

// True when every value is zero or a normal number: no NaN, no infinity, no
// subnormal.
bool all_normal(const float* v, int n) {
    uint32_t bad = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        const uint32_t exponent = (bits >> 23) & 0xFFu;
        bad |= static_cast<uint32_t>(exponent == 0xFFu) |
               static_cast<uint32_t>(exponent == 0 && (bits & 0x7FFFFFu) != 0);
    }
    return bad == 0;
}

// Deterministic noise in [-1, 1), read through a sliding window.
std::vector<float> test_noise(int n) {
    std::vector<float> v(n);
    uint32_t state = 12345;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
    return v;
}

}  // namespace

// Ten minutes at 44100 Hz of every mode, ring clear and set, with every
// continuous parameter at 0 and at 128 and the pitch at its extremes: five
// minutes with noise in the buffer and on the buses, five of silence. No
// output or state may be NaN, infinite or subnormal.
TEST(Oscillator, TenMinutesOfExtremeParametersStayFiniteAndNormal) {
    const int n = 128;
    const int blocks = 10 * 60 * 44100 / n;
    const std::vector<float> noise = test_noise(1 << 16);
    const std::vector<float> silence(3 * n, 0.0f);
    float buf[n];
    for (int mode = 1; mode < 8; ++mode) {
        for (int ring = 0; ring < 2; ++ring) {
            for (float extreme : {0.0f, 128.0f}) {
                const float v[6] = {static_cast<float>(mode),
                                    static_cast<float>(ring),
                                    extreme,
                                    extreme,
                                    extreme,
                                    extreme};
                Oscillator osc{};
                osc_reset(osc, 1);
                osc.pitch = extreme == 0.0f ? -64.0f : 191.0f;
                for (int b = 0; b < blocks; ++b) {
                    const float* in = b < blocks / 2 ? &noise[(b * 1031) & 0x7FFF] : silence.data();
                    std::memcpy(buf, in, sizeof buf);
                    osc_setup(osc, params_from<::OscParams>(v), synth_rate(44100));
                    osc_render(osc, buf, n, in + n, in + n / 2);
                    const float state[4] = {osc.noise_low, osc.noise_band, osc.gain,
                                            osc.noise_coef};
                    ASSERT_TRUE(all_normal(buf, n) && all_normal(state, 4))
                        << "mode " << mode << " ring " << ring << " params " << extreme << " block "
                        << b;
                }
            }
        }
    }
}
