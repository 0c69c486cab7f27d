// The vectorised and side-by-side forms of the units against their scalar
// forms: every value must match bit for bit, and so must the state left
// behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "synth/units/compressor.h"
#include "synth/units/dc_filter.h"
#include "synth/units/distortion.h"
#include "synth/units/numeric.h"
#include "synth/units/oscillator.h"
#include "synth/units/reverb.h"
#include "tests/support/signal_checks.h"
#include "tests/support/unit_params.h"

namespace {

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

template <class T>
bool same_state(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Overdrive inputs around the arctangent's two forms: exactly ±1 after gain
// and bias, just inside and outside, zeros of both signs, large and tiny
// values, noise, runs of small and of large values. Odd lengths leave a tail
// for the scalar loop.
TEST(FastUnits, OverdriveMatchesScalarOnEveryInput) {
    XorNoise<0x51ED270Bu> noise;
    struct Setting {
        float gain, a, b;
    };
    const Setting settings[] = {{32, 128, 64}, {40, 100, 70}, {127, 127, 0}, {0, 64, 127}};
    for (const Setting& setting : settings) {
        Distortion scalar{}, fast{};
        dist_reset(scalar);
        const float params[4] = {1.0f, setting.gain, setting.a, setting.b};
        dist_setup(scalar, params_from<DistParams>(params), synth_rate(44100));
        fast = scalar;
        const float g = scalar.input_gain, bias = scalar.bias;
        std::vector<float> in = {(1.0f - bias) / g,
                                 (-1.0f - bias) / g,
                                 0.0f,
                                 -0.0f,
                                 -bias / g,
                                 1e30f,
                                 -1e30f,
                                 1e-30f,
                                 (0.999999f - bias) / g,
                                 (1.000001f - bias) / g,
                                 0.5f};
        for (int i = 0; i < 300; ++i) in.push_back(4.0f * noise.next());
        // Runs of values all in the form below 1, then all in the one above.
        for (int i = 0; i < 64; ++i) in.push_back(1e-3f * noise.next());
        for (int i = 0; i < 64; ++i) in.push_back(1e3f * noise.next());
        for (int n : {static_cast<int>(in.size()), 7, 4, 3}) {
            std::vector<float> a(in.begin(), in.begin() + n), b = a;
            dist_render_mono(scalar, a.data(), n);
            dist_render_mono_fast(fast, b.data(), n);
            ASSERT_TRUE(same_bits(a, b)) << "gain " << setting.gain << ", " << n << " values";
        }
        std::vector<float> a(in.begin(), in.begin() + 2 * 150), b = a;
        dist_render_stereo(scalar, a.data(), 150);
        dist_render_stereo_fast(fast, b.data(), 150);
        ASSERT_TRUE(same_bits(a, b)) << "stereo, gain " << setting.gain;
    }
}

// Every waveform with a per-sample form (tri_saw, pulse, sine), added and
// ringed, at colours from a saw to the break at 0 and pitches from a step
// below the fraction's resolution (d = 0) to beyond the sample rate, over
// blocks of 128, 140 and 7 samples: values, phase and noise state match.
TEST(FastUnits, OscillatorWaveformsMatchScalar) {
    XorNoise<0x7F4A7C15u> noise;
    for (int mode : {osc_tri_saw, osc_pulse, osc_sine, osc_noise, osc_off}) {
        for (int ring : {0, 1}) {
            for (float colour : {0.0f, 1.0f, 64.0f, 100.0f, 127.0f, 128.0f}) {
                for (float pitch : {-130.0f, -60.0f, 0.0f, 47.0f, 60.0f, 96.0f, 130.0f, 190.0f}) {
                    Oscillator scalar{};
                    osc_reset(scalar, 1);
                    scalar.pitch = pitch;
                    const float params[6] = {static_cast<float>(mode),
                                             static_cast<float>(ring),
                                             64.0f,
                                             70.0f,
                                             colour,
                                             100.0f};
                    osc_setup(scalar, params_from<OscParams>(params), synth_rate(44100));
                    scalar.phase = 0x9E3779B9u;  // not on a quad boundary of the cycle
                    Oscillator fast = scalar;
                    const std::string what =
                        "mode " + std::to_string(mode) + ", ring " + std::to_string(ring) +
                        ", colour " + std::to_string(colour) + ", pitch " + std::to_string(pitch);
                    for (int n : {128, 140, 7, 128}) {
                        std::vector<float> a(n);
                        for (float& v : a) v = noise.next();
                        std::vector<float> b = a;
                        osc_render(scalar, a.data(), n, nullptr, nullptr);
                        osc_render_fast(fast, b.data(), n, nullptr, nullptr);
                        ASSERT_TRUE(same_bits(a, b)) << what << ", block of " << n;
                        ASSERT_TRUE(same_state(scalar, fast)) << what;
                    }
                }
            }
        }
    }
}

// Noise generators side by side, 1 to 18 of them (one, two and four vectors,
// a second set and remainders), each with its own colour, offset, gain and
// ring flag; one block of a length that is no multiple of four.
TEST(FastUnits, NoiseGroupMatchesOscRender) {
    XorNoise<0x3C6EF372u> noise;
    for (int count = 1; count <= 18; ++count) {
        std::vector<Oscillator> group(count), ref;
        for (int j = 0; j < count; ++j) {
            osc_reset(group[j], j % 3);
            group[j].pitch = 60.0f;
            const float params[6] = {
                4.0f, static_cast<float>(j % 2), 40.0f + 9.0f * j, 60.0f + j, 13.0f * j, 90.0f - j};
            osc_setup(group[j], params_from<OscParams>(params), synth_rate(44100));
        }
        ref = group;
        std::vector<Oscillator*> oscs;
        for (Oscillator& osc : group) oscs.push_back(&osc);
        for (int block = 0; block < 3; ++block) {
            const int n = block == 1 ? 131 : 128;
            std::vector<std::vector<float>> a(count, std::vector<float>(n)), b;
            for (auto& buffer : a) {
                for (float& v : buffer) v = noise.next();
            }
            b = a;
            std::vector<float*> buffers;
            for (auto& buffer : b) buffers.push_back(buffer.data());
            for (int j = 0; j < count; ++j) osc_render(ref[j], a[j].data(), n, nullptr, nullptr);
            osc_render_noise_group(oscs.data(), buffers.data(), count, n);
            for (int j = 0; j < count; ++j) {
                ASSERT_TRUE(same_bits(a[j], b[j])) << count << " generators, " << j;
                ASSERT_TRUE(same_state(ref[j], group[j])) << count << " generators, " << j;
            }
        }
    }
}

// Stereo DC filters side by side, 1 to 10 of them (one, two and four
// vectors and a remainder), each with its own offset.
TEST(FastUnits, StereoDcGroupMatchesDcRenderStereo) {
    XorNoise<0x1B873593u> noise;
    for (int count = 1; count <= 10; ++count) {
        std::vector<DcFilter> group(count), ref(count);
        std::vector<DcFilter*> dcs;
        for (DcFilter& dc : group) dcs.push_back(&dc);
        for (int block = 0; block < 4; ++block) {
            std::vector<std::vector<float>> a(count, std::vector<float>(2 * 128)), b;
            for (int j = 0; j < count; ++j) {
                for (int i = 0; i < 2 * 128; ++i)
                    a[j][i] = 0.3f * j - 0.2f * (i % 2) + noise.next();
            }
            b = a;
            std::vector<float*> buffers;
            for (auto& buffer : b) buffers.push_back(buffer.data());
            for (int j = 0; j < count; ++j)
                dc_render_stereo(ref[j], a[j].data(), a[j].data(), 128, synth_rate(44100));
            dc_render_stereo_group(dcs.data(), buffers.data(), count, 128, synth_rate(44100));
            for (int j = 0; j < count; ++j) {
                ASSERT_TRUE(same_bits(a[j], b[j])) << count << " filters, " << j;
                ASSERT_TRUE(same_state(ref[j], group[j])) << count << " filters, " << j;
            }
        }
    }
}

// Compressors side by side, 1 to 11 of them (one and two pieces, lanes left
// over), every detector mode and off, with and without auto gain, lookaheads
// of none, a few frames (a modulated parameter below 1) and more than a
// block. The first blocks are loud (the gain falls), the later ones quiet (it
// rises again); block lengths of 44100 and 48000 Hz and an odd one. Settings
// change mid-run, the detector mode with them. Compressor 0 is linked.
TEST(FastUnits, CompressorGroupMatchesCompRender) {
    XorNoise<0x2545F491u> noise;
    // mode, stereo, auto gain, lookahead, threshold, ratio, attack, release, gain
    const std::vector<std::vector<float>> settings = {
        {1, 0, 1, 10, 50, 80, 20, 60, 64},   {2, 1, 0, 1, 40, 128, 0, 0, 70},
        {2, 0, 1, 0, 60, 60, 127, 127, 50},  {1, 1, 1, 100, 30, 100, 5, 90, 64},
        {0, 1, 1, 20, 40, 100, 10, 10, 64},  {5, 0, 0, 3, 70, 90, 40, 40, 100},
        {6, 1, 1, 127, 20, 127, 64, 30, 80}, {1, 0, 0, 0.1f, 45, 90, 30, 50, 64},
        {2, 1, 1, 0.3f, 35, 70, 15, 80, 60},
    };
    const int count_max = 11;
    for (const int n : {128, 140, 37}) {
        for (int count = 1; count <= count_max; count += 2) {
            std::vector<std::unique_ptr<Compressor>> ref, group;
            std::vector<Compressor*> comps;
            for (int k = 0; k < count; ++k) {
                ref.push_back(std::make_unique<Compressor>());
                comp_init(*ref[k]);
                comp_setup(*ref[k], params_from<CompParams>(settings[k % settings.size()].data()));
                group.push_back(std::make_unique<Compressor>(*ref[k]));
                comps.push_back(group[k].get());
            }
            std::vector<float> levels(2 * n);
            for (int block = 0; block < 24; ++block) {
                if (block == 5) {
                    // Unequal gains on a linked compressor: not a state it
                    // reaches, but it must still render as comp_render does.
                    ref[0]->gain_right = group[0]->gain_right = 0.5f;
                }
                if (block == 12 || block == 18) {
                    // At 18 some lines are shorter than their write position.
                    for (int k = 0; k < count; ++k) {
                        const auto& p = settings[(k + block / 4) % settings.size()];
                        comp_setup(*ref[k], params_from<CompParams>(p.data()));
                        comp_setup(*group[k], params_from<CompParams>(p.data()));
                    }
                }
                const float loud = block < 8 ? 6.0f * (1 + block % 3) : 0.05f;
                std::vector<std::vector<float>> a(count, std::vector<float>(2 * n)), b;
                for (int k = 0; k < count; ++k) {
                    for (int i = 0; i < 2 * n; ++i) a[k][i] = loud * (k + 1) * noise.next();
                }
                if (block == 2) a[0][5] = 1e30f;
                b = a;
                std::vector<float*> buffers;
                for (auto& buffer : b) buffers.push_back(buffer.data());
                for (int k = 0; k < count; ++k) comp_render(*ref[k], a[k].data(), n, levels.data());
                comp_render_group(comps.data(), buffers.data(), count, n);
                for (int k = 0; k < count; ++k) {
                    const std::string what = std::to_string(count) + " compressors, n " +
                                             std::to_string(n) + ", block " +
                                             std::to_string(block) + ", " + std::to_string(k);
                    ASSERT_TRUE(same_bits(a[k], b[k])) << what;
                    ASSERT_TRUE(same_state(*ref[k], *group[k])) << what;
                }
            }
        }
    }
}

// The reverb over stretches without wraps against reverb_render: block
// lengths of 44100 and 48000 Hz and an odd one (stretches end mid-block at
// every line), settings changing, and a tail that underflows and clears
// both the same way.
TEST(FastUnits, ReverbFastMatchesReverbRender) {
    XorNoise<0x6A09E667u> noise;
    const float settings[][4] = {{63, 64, 64, 100}, {127, 10, 0, 127}, {0, 128, 90, 40}};
    for (const int n : {128, 140, 37}) {
        auto ref = std::make_unique<Reverb>(), fast = std::make_unique<Reverb>();
        std::memset(ref.get(), 0, sizeof(Reverb));
        reverb_clear(*ref);
        for (int block = 0; block < 120; ++block) {
            if (block % 40 == 0)
                reverb_setup(*ref, params_from<ReverbParams>(settings[block / 40]),
                             synth_rate(44100));
            if (block == 0) std::memcpy(fast.get(), ref.get(), sizeof(Reverb));
            if (block % 40 == 0)
                reverb_setup(*fast, params_from<ReverbParams>(settings[block / 40]),
                             synth_rate(44100));
            // Loud for ten blocks of each setting, then silent.
            const float level = block % 40 < 10 ? 0.5f : 0.0f;
            std::vector<float> bus(n), a(2 * n), b;
            for (float& v : bus) v = level * noise.next();
            for (float& v : a) v = 0.1f * noise.next();
            b = a;
            if (block == 70) {
                // A tail at the edge of the normal range: it underflows.
                for (float& v : ref->lines) v = 1e-38f;
                for (float& v : fast->lines) v = 1e-38f;
            }
            reverb_render(*ref, bus.data(), a.data(), n);
            reverb_render_fast(*fast, bus.data(), b.data(), n);
            const std::string what = "n " + std::to_string(n) + ", block " + std::to_string(block);
            ASSERT_TRUE(same_bits(a, b)) << what;
            ASSERT_TRUE(same_state(*ref, *fast)) << what;
            if (block == 70) {
                EXPECT_TRUE(ref->pos[0] == 0 && ref->lp[0] == 0.0f) << what;
            }
        }
    }
}

}  // namespace
