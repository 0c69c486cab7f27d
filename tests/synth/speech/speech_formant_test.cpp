// Formant synthesis: resonator coefficients, the output resonator, formant
// scale, the noise source, the per-sample signal path and the spectrum of a
// sung vowel.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "synth/speech/speech.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double sr = 44100.0;

// Pole radius, centre frequency (Hz) and gain at 0 Hz of a resonator triple.
struct Resonance {
    double r, freq, dc_gain;
};
Resonance analyse(const SpeechTriple& k, double rate = sr) {
    const double r = std::sqrt(-static_cast<double>(k.k2));
    const double theta = std::acos(k.k1 / (2.0 * r));
    return {r, theta * rate / (2.0 * pi), k.k0 / (1.0 - k.k1 - k.k2)};
}

TEST(SpeechFormant, ResonatorCoefficientsMatchClosedForm) {
    struct Case {
        double rate, f, w, g;
    };
    const Case cases[] = {{44100, 790, 60, 1.0},    {44100, 2320, 90, 0.25},
                          {44100, 270, 100, 0.001}, {48000, 6000, 800, 2.0},
                          {44100, 0, 60, 0.5},      {22050, 3200, 200, 1.5}};
    for (const Case& c : cases) {
        const SpeechTriple k = speech_resonator_coefs(
            static_cast<float>(c.f), static_cast<float>(c.w), static_cast<float>(c.g),
            speech_rate(static_cast<uint32_t>(c.rate)));
        const double r = std::exp(-pi * c.w / c.rate);
        const double k1 = 2 * r * std::cos(2 * pi * c.f / c.rate);
        const double k2 = -r * r;
        const double k0 = c.g * (1 - k1 - k2);
        EXPECT_NEAR(k.k1, k1, 2e-6) << c.f;
        EXPECT_NEAR(k.k2, k2, 2e-6) << c.f;
        EXPECT_NEAR(k.k0, k0, 2e-6 * c.g + 1e-9) << c.f;
        // Driven by a constant 1, the resonator settles at g.
        double y1 = 0, y2 = 0;
        for (int i = 0; i < 200000; ++i) {
            const double y = k.k0 * 1.0 + k.k1 * y1 + k.k2 * y2;
            y2 = y1;
            y1 = y;
        }
        EXPECT_NEAR(y1, c.g, 2e-3 * c.g) << c.f;
    }
}

TEST(SpeechFormant, OutputResonator) {
    SpeechSynth s;
    speech_init(&s, 44100);
    const Resonance res = analyse(s.out_coefs);
    EXPECT_NEAR(res.r, 0.752, 5e-4);
    EXPECT_NEAR(res.r, std::exp(-pi * 4000 / sr), 1e-6);
    EXPECT_NEAR(res.freq, 12000, 0.5);
    EXPECT_NEAR(res.dc_gain, 2.0, 1e-5);
}

// Target set of the steady vowel "aa" (frame 4; the silence before it has a
// rank far from frame 4's, so the vowel's own values hold from its first block).
SpeechCoefs vowel_target(int scale_controller) {
    SpeechSynth s;
    speech_init(&s, 44100);
    const char* texts[SPEECH_TEXT_SLOTS] = {"aa"};
    speech_set_texts(&s, texts);
    speech_controller(&s, 5, scale_controller);
    speech_step(&s);
    EXPECT_EQ(s.cur_frame, 4);
    return s.target;
}

TEST(SpeechFormant, TargetSetOfSteadyVowelAndFormantScale) {
    // Frame 4: FN 270, F1 790 / B1 60, F2 880 / B2 90, F3 2500 / B3 150;
    // levels AN -16, A1 64, A2 63, A3 43, A4 36, A56 -1; AV 62, AH 0, AF 0, AB -19.
    const double freq[7] = {270, 790, 880, 2500, 3200, 4000, 6000};
    const double width[7] = {100, 60, 90, 150, 200, 500, 800};
    const double level[7] = {-16, 64, 63, 43, 36, -1, -1};
    struct Case {
        int controller;
        double scale;
    };
    for (const Case c :
         {Case{64, 1.0}, Case{0, std::pow(2.0, -0.5)}, Case{127, std::pow(2.0, 63.0 / 128.0)}}) {
        const SpeechCoefs t = vowel_target(c.controller);
        for (int k = 0; k < 7; ++k) {
            const Resonance res = analyse(t.res[k]);
            EXPECT_NEAR(res.freq, freq[k] * c.scale, 0.5) << "resonator " << k;
            EXPECT_NEAR(res.r, std::exp(-pi * width[k] / sr), 1e-6) << "resonator " << k;
            const double g = std::pow(2.0, (level[k] - 70) / 6);
            EXPECT_NEAR(res.dc_gain, g, 1e-4 * g) << "resonator " << k;
        }
        EXPECT_NEAR(t.voicing, std::pow(2.0, -8.0 / 6), 1e-6);
        EXPECT_NEAR(t.aspiration, std::pow(2.0, -70.0 / 6), 1e-9);
        EXPECT_NEAR(t.frication, std::pow(2.0, -70.0 / 6), 1e-9);
        EXPECT_NEAR(t.bypass, std::pow(2.0, -89.0 / 6), 1e-9);
    }
}

TEST(SpeechFormant, NoiseSequence) {
    // state' = state * 196314165 + 907633515 (mod 2^32); white = 2 (1 + (state >> 9) / 2^23) - 3;
    // filter = white + 0.75 filter; value = filter / 4.
    uint32_t state = 0;
    float filter = 0;
    uint64_t ref_state = 0;
    double ref_filter = 0;
    for (int i = 0; i < 1000; ++i) {
        ref_state = (ref_state * 196314165ull + 907633515ull) % 4294967296ull;
        const double white = 2.0 * (1.0 + static_cast<double>(ref_state >> 9) / 8388608.0) - 3.0;
        ref_filter = white + 0.75 * ref_filter;
        const float v = speech_noise(&state, &filter);
        ASSERT_EQ(state, ref_state);
        ASSERT_NEAR(v, 0.25 * ref_filter, 1e-5) << i;
    }
    EXPECT_EQ(static_cast<uint32_t>(907633515u), [] {
        uint32_t st = 0;
        float fl = 0;
        speech_noise(&st, &fl);
        return st;
    }());
}

// The signal path written out in double precision from the coefficient sets
// and states held before the block.
std::vector<double> reference_block(const SpeechSynth& before, const std::vector<float>& in,
                                    int n) {
    // The glide in single precision, as the voice adds a step per frame;
    // everything after it in double.
    float cur[25], step[25];
    std::memcpy(cur, &before.current, sizeof cur);
    std::memcpy(step, &before.target, sizeof step);
    for (int j = 0; j < 25; ++j) step[j] = (step[j] - cur[j]) / static_cast<float>(n);
    double y1[7], y2[7];
    for (int k = 0; k < 7; ++k) {
        y1[k] = before.res[k].y1;
        y2[k] = before.res[k].y2;
    }
    uint32_t state = before.noise_state;
    double filt = before.noise_filter;
    auto noise = [&] {
        state = state * 196314165u + 907633515u;
        filt = (2.0 * (1.0 + (state >> 9) / 8388608.0) - 3.0) + 0.75 * filt;
        return 0.25 * filt;
    };
    double prev = before.prev_excitation, z1 = before.hp_z1, z2 = before.hp_z2;
    double o1 = before.out.y1, o2 = before.out.y2;
    const SpeechTriple& ot = before.out_coefs;
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        double c[25];
        for (int j = 0; j < 25; ++j) {
            cur[j] += step[j];
            c[j] = cur[j];
        }
        auto reson = [&](int k, double x) {
            const double y = c[3 * k] * x + c[3 * k + 1] * y1[k] + c[3 * k + 2] * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            return y;
        };
        const double s = c[21] * in[2 * i] + c[22] * noise();
        const double r0 = reson(0, s), r1 = reson(1, s);
        const double d = c[23] * noise() + s - prev;
        prev = s;
        const double r2 = reson(2, d), r3 = reson(3, d), r4 = reson(4, d), r5 = reson(5, d),
                     r6 = reson(6, d);
        const double m = r6 - r5 + r4 - r3 + r2 - r1 - r0;
        const double v = c[24] * d - m - z1;
        z1 += 0.012 * v;
        const double h = v - z2;
        z2 += 0.012 * h;
        const double yo = ot.k0 * h + ot.k1 * o1 + ot.k2 * o2;
        o2 = o1;
        o1 = yo;
        out.push_back(yo - h);
    }
    return out;
}

std::vector<float> saw_block(double* phase, int n, double freq, double amp) {
    std::vector<float> buf(2 * n);
    for (int i = 0; i < n; ++i) {
        buf[2 * i] = static_cast<float>(amp * (2.0 * *phase - 1.0));
        buf[2 * i + 1] = 0.0f;
        *phase += freq / sr;
        if (*phase >= 1.0) *phase -= 1.0;
    }
    return buf;
}

TEST(SpeechFormant, RenderFollowsSignalPathWithGlide) {
    SpeechSynth s;
    speech_init(&s, 44100);
    const char* texts[SPEECH_TEXT_SLOTS] = {"dhAXkwIH3aa"};
    speech_set_texts(&s, texts);
    double phase = 0;
    for (int block = 0; block < 120; ++block) {
        speech_step(&s);
        std::vector<float> buf = saw_block(&phase, 128, 130, 0.5);
        const SpeechSynth before = s;
        const std::vector<double> ref = reference_block(before, buf, 128);
        speech_render(&s, buf.data(), 128);
        // Rounding in the high-Q resonators: compared with the block's peak.
        double peak = 0, err = 0;
        for (int i = 0; i < 128; ++i) {
            peak = std::max(peak, std::fabs(ref[i]));
            err = std::max(err, std::fabs(buf[2 * i] - ref[i]));
        }
        EXPECT_LE(err, 1e-7 + 2e-4 * peak) << "block " << block;
        EXPECT_EQ(std::memcmp(&s.current, &s.target, sizeof s.current), 0);
    }
}

TEST(SpeechFormant, StereoInstrumentComesOutMono) {
    SpeechSynth a, b;
    speech_init(&a, 44100);
    const char* texts[SPEECH_TEXT_SLOTS] = {"aaiy"};
    speech_set_texts(&a, texts);
    b = a;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    double phase = 0;
    for (int block = 0; block < 40; ++block) {
        speech_step(&a);
        speech_step(&b);
        std::vector<float> left_only = saw_block(&phase, 128, 130, 0.5);
        std::vector<float> stereo = left_only;
        for (int i = 0; i < 128; ++i) stereo[2 * i + 1] = any(rng);
        speech_render(&a, left_only.data(), 128);
        speech_render(&b, stereo.data(), 128);
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(stereo[2 * i], left_only[2 * i]);
            ASSERT_EQ(stereo[2 * i], stereo[2 * i + 1]);
        }
    }
}

TEST(SpeechFormant, SilenceFrameIsNearlySilent) {
    SpeechSynth s;
    speech_init(&s, 44100);
    double phase = 0, peak = 0;
    for (int block = 0; block < 100; ++block) {
        speech_step(&s);  // the empty text: silence
        std::vector<float> buf = saw_block(&phase, 128, 130, 1.0);
        speech_render(&s, buf.data(), 128);
        for (float v : buf) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    EXPECT_LT(peak, 1e-3);
    EXPECT_GT(peak, 0.0);
}

// Amplitudes of the harmonics k * 130 Hz (k = 1..max_k) of a steady vowel
// sung over a 130 Hz sawtooth, measured with a Hann-windowed DFT.
std::vector<double> vowel_harmonics(const char* text, int max_k) {
    SpeechSynth s;
    speech_init(&s, 44100);
    const char* texts[SPEECH_TEXT_SLOTS] = {text};
    speech_set_texts(&s, texts);
    double phase = 0;
    std::vector<double> out;
    const int settle = 100, blocks = 100 + 128;
    for (int block = 0; block < blocks; ++block) {
        speech_step(&s);
        std::vector<float> buf = saw_block(&phase, 128, 130, 0.5);
        speech_render(&s, buf.data(), 128);
        if (block >= settle)
            for (int i = 0; i < 128; ++i) out.push_back(buf[2 * i]);
    }
    const size_t n = out.size();
    std::vector<double> amp(max_k + 1, 0.0);
    for (int k = 1; k <= max_k; ++k) {
        std::complex<double> sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * pi * i / (n - 1));
            sum += w * out[i] * std::polar(1.0, -2 * pi * 130.0 * k * i / sr);
        }
        amp[k] = std::abs(sum);
    }
    return amp;
}

// Frequency of the strongest harmonic between lo and hi Hz.
double strongest(const std::vector<double>& amp, double lo, double hi) {
    int best = 0;
    for (int k = 1; k < static_cast<int>(amp.size()); ++k) {
        const double f = 130.0 * k;
        if (f >= lo && f <= hi && (best == 0 || amp[k] > amp[best])) best = k;
    }
    return 130.0 * best;
}

TEST(SpeechFormant, SteadyVowelsShowTheirFormants) {
    // "iy": F1 250 Hz, F2 2320 Hz. Harmonics lie 130 Hz apart.
    const std::vector<double> iy = vowel_harmonics("iy", 24);
    EXPECT_NEAR(strongest(iy, 100, 1200), 250, 65);
    EXPECT_NEAR(strongest(iy, 1500, 2800), 2320, 65);
    // A formant is a local peak: stronger than harmonics 500 Hz away.
    EXPECT_GT(iy[18], 2 * iy[14]);
    EXPECT_GT(iy[2], 2 * iy[6]);
    // "aa": F1 790 Hz and F2 880 Hz, one joint peak.
    const std::vector<double> aa = vowel_harmonics("aa", 24);
    const double peak = strongest(aa, 100, 2000);
    EXPECT_GE(peak, 700);
    EXPECT_LE(peak, 950);
    EXPECT_GT(aa[6] + aa[7], 4 * (aa[2] + aa[11]));
}

}  // namespace

namespace {

TEST(SpeechFormant, InitialSilenceAtRealFormantFrequencies) {
    // Frame 18: F1 490 Hz, F2 1480 Hz, at formant scale 1 from the start.
    SpeechSynth s;
    speech_init(&s, 44100);
    EXPECT_EQ(s.formant_scale, 1.0f);
    EXPECT_NEAR(analyse(s.current.res[1]).freq, 490, 0.5);
    EXPECT_NEAR(analyse(s.current.res[2]).freq, 1480, 0.5);
    EXPECT_EQ(std::memcmp(&s.current, &s.target, sizeof s.current), 0);
}

}  // namespace
