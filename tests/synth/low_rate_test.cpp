// Below 44100 Hz the cutoff, noise-filter and reverb coefficients are scaled up
// by 44100 / rate. They are held inside the range where their units are
// stable, so every accepted rate renders finite, bounded sound; at 44100 Hz
// and above the bound is never reached and the coefficients are exactly the
// plain formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/engine.h"
#include "synth/units/filter.h"
#include "synth/units/oscillator.h"
#include "synth/units/reverb.h"
#include "tests/support/signal_checks.h"
#include "tests/synth/synth_harness.h"

namespace {

const std::uint32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000};

// The plain formulas, written out step by step in single precision.
float plain_cutoff(float v, float scale) {
    const float e = 10.0f * (v / 128.0f - 1.0f);
    return static_cast<float>(std::exp2(static_cast<double>(e))) * scale;
}
float plain_noise(float offset, float scale) {
    const float e = 10.0f * ((offset + 64.0f) / 128.0f - 1.0f);
    return static_cast<float>(std::exp2(static_cast<double>(e))) * scale;
}
float plain_damping(float v, float scale) {
    return v / 128.0f * scale;
}
float plain_low_cut(float v, float scale) {
    const float c = v / 128.0f;
    return (c * c) * (c * c) * scale;
}

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LowRate, CoefficientsAreThePlainFormulasFrom44100HzUp) {
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
        SynthRate r{};
        ASSERT_TRUE(synth_rate_init(r, rate));
        const float scale = 44100.0f / static_cast<float>(rate);
        // Every value modulation can reach, in steps finer than any song byte.
        for (int i = 0; i <= 128 * 64; ++i) {
            const float v = static_cast<float>(i) / 64.0f;
            ASSERT_TRUE(same_bits(filter_cutoff_coef(v, r), plain_cutoff(v, scale)))
                << rate << " " << v;
        }
        for (int i = 0; i <= 128 * 16; ++i) {
            const float v = static_cast<float>(i) / 16.0f;
            ASSERT_TRUE(same_bits(reverb_damping_coef(v, r), plain_damping(v, scale)))
                << rate << " " << v;
            ASSERT_TRUE(same_bits(reverb_low_cut_coef(v, r), plain_low_cut(v, scale)))
                << rate << " " << v;
        }
        // Transpose and detune 0..128 each: offsets -64.5 .. 64.5.
        for (int t = 0; t <= 128; ++t) {
            for (int d = 0; d <= 128; d += 4) {
                const float offset =
                    (static_cast<float>(t) - 64.0f) + (static_cast<float>(d) - 64.0f) / 128.0f;
                ASSERT_TRUE(same_bits(osc_noise_coef(offset, r), plain_noise(offset, scale)))
                    << rate << " " << offset;
            }
        }
    }
}

// State-variable step (low += f band; high = x - r band - low; band += f high)
// has the matrix [[1, f], [-f, 1 - f r - f^2]]: determinant 1 - f r, trace
// 2 - f r - f^2. With 0 < f r it is stable exactly when f^2 + 2 f r < 4, which
// for the largest damping r = 1 means f < sqrt 5 - 1 = 1.236. A one-pole
// low-pass y += (x - y) d keeps its gain at or below 1 for 0 <= d <= 1.
TEST(LowRate, CoefficientsStayInTheStableRangeAtLowRates) {
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 32000u}) {
        SynthRate r{};
        ASSERT_TRUE(synth_rate_init(r, rate));
        const float scale = 44100.0f / static_cast<float>(rate);
        for (int i = 0; i <= 128 * 4; ++i) {
            const float v = static_cast<float>(i) / 4.0f;
            const float f = filter_cutoff_coef(v, r);
            ASSERT_LE(f, 1.0f) << rate << " " << v;
            if (plain_cutoff(v, scale) <= 1.0f) {
                EXPECT_EQ(f, plain_cutoff(v, scale)) << rate << " " << v;
            }
            const float n = osc_noise_coef(v - 64.0f, r);
            ASSERT_LT(n * n + 2.0f * n, 4.0f) << rate << " " << v;
        }
        for (int v = 0; v <= 128; ++v) {
            const float fv = static_cast<float>(v);
            ASSERT_LE(reverb_damping_coef(fv, r), 1.0f);
            ASSERT_LE(reverb_low_cut_coef(fv, r), 1.0f);
        }
        // The bounds are the 44100 Hz values of the largest settings.
        EXPECT_EQ(filter_cutoff_coef(128.0f, r), 1.0f);
        EXPECT_EQ(reverb_damping_coef(128.0f, r), 1.0f);
        EXPECT_EQ(reverb_low_cut_coef(128.0f, r), 1.0f);
        EXPECT_EQ(osc_noise_coef(64.5f, r), plain_noise(64.5f, 1.0f));
    }
}

// Sounds at the settings that left the stable range: a saw through each
// state-variable mode and the ladder at cutoff 127 with strong resonance and
// the cutoff modulated up to 128; noise with transpose and detune at the top
// and little damping; the reverb at full damping and low cut.
struct Scene {
    const char* name;
    std::vector<PatchDesc> patches;
    GlobalParams globals;
};

std::vector<Scene> scenes() {
    std::vector<Scene> out;
    std::vector<PatchDesc> filters;
    for (int mode = 1; mode <= 7; ++mode) {
        PatchDesc p = patch_desc({{"osc1.mode", 1},
                                  {"osc1.volume", 100},
                                  {"osc2.mode", 4},
                                  {"osc2.volume", 40},
                                  {"filter1.mode", mode},
                                  {"filter1.cutoff", 127},
                                  {"filter1.resonance", 120},
                                  {"filter2.mode", mode % 5 + 1},
                                  {"filter2.cutoff", mode == 6 ? 122 : 127},
                                  {"filter2.resonance", 0},
                                  {"routing", mode % 3},
                                  {"dist.mode", mode + 4},
                                  {"dist.a", 127},
                                  {"dist.b", 100},
                                  {"polyphony", 4}});
        patch_mod(p, "cc1", 127, "filter1.cutoff");
        patch_mod(p, "cc1", 127, "filter2.cutoff");
        patch_mod(p, "cc1", 127, "dist.a");
        filters.push_back(p);
    }
    out.push_back({"filters", filters, globals_build()});

    PatchDesc noise = patch_desc({{"osc1.mode", 4},
                                  {"osc1.transpose", 127},
                                  {"osc1.detune", 127},
                                  {"osc1.colour", 0},
                                  {"osc1.volume", 100},
                                  {"osc2.mode", 4},
                                  {"osc2.transpose", 127},
                                  {"osc2.detune", 127},
                                  {"osc2.colour", 127},
                                  {"osc2.volume", 20},
                                  {"osc3.mode", 4},
                                  {"osc3.transpose", 120},
                                  {"osc3.colour", 64},
                                  {"osc3.volume", 60},
                                  {"polyphony", 4}});
    patch_mod(noise, "cc1", 127, "osc1.transpose");
    patch_mod(noise, "cc1", 127, "osc1.detune");
    patch_mod(noise, "cc1", 127, "osc2.detune");
    out.push_back({"noise", {noise}, globals_build()});

    PatchDesc wet = noise;
    patch_set(wet, "reverb_send", 127);
    out.push_back({"reverb",
                   {wet},
                   globals_build({{"reverb.time", 127},
                                  {"reverb.damping", 127},
                                  {"reverb.low_cut", 127},
                                  {"reverb.volume", 127}})});
    return out;
}

// Notes on every program's channel, cc1 at the top, a couple of seconds.
std::vector<float> render_scene(const Scene& scene, std::uint32_t rate, bool plain) {
    SynthHarness h;
    h.init(scene.patches, scene.globals, rate);
    std::vector<std::uint8_t> start;
    for (std::size_t c = 0; c < scene.patches.size(); ++c) {
        const auto ch = static_cast<std::uint8_t>(c);
        for (std::uint8_t b :
             {std::uint8_t(0xC0 | ch), ch, std::uint8_t(0xB0 | ch), std::uint8_t(1),
              std::uint8_t(127), std::uint8_t(0x90 | ch), std::uint8_t(48), std::uint8_t(110),
              std::uint8_t(72), std::uint8_t(100)}) {
            start.push_back(b);
        }
    }
    start.push_back(0xFD);
    synth_process(h.synth.get(), start.data());
    const std::uint32_t frames = 2 * rate;
    std::vector<float> out(2 * frames);
    for (std::uint32_t at = 0; at < frames; at += 1000) {
        const std::uint32_t n = std::min<std::uint32_t>(1000, frames - at);
        if (plain) {
            synth_render_plain(h.synth.get(), out.data() + 2 * at, n, nullptr, false);
        } else {
            synth_render(h.synth.get(), out.data() + 2 * at, n, nullptr, false);
        }
    }
    return out;
}

TEST(LowRate, EveryRateRendersFiniteBoundedSoundOnBothVoicePaths) {
    for (const Scene& scene : scenes()) {
        for (std::uint32_t rate : kRates) {
            const std::string what = std::string(scene.name) + " at " + std::to_string(rate);
            const std::vector<float> grouped = render_scene(scene, rate, false);
            ASSERT_TRUE(all_clean(grouped.data(), grouped.size())) << what;
            const double peak = peak_of(grouped);
            EXPECT_GT(peak, 0.01) << what;  // sound, not silence
            EXPECT_LT(peak, 16.0) << what;
            const std::vector<float> plain = render_scene(scene, rate, true);
            ASSERT_EQ(std::memcmp(grouped.data(), plain.data(), grouped.size() * sizeof(float)), 0)
                << what;
        }
    }
}

}  // namespace
