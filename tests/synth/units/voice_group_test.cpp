// Voices rendered together against the same voices rendered one at a time;
// the engine-level scenes are in tests/synth/grouped_voices_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/patch.h"
#include "synth/units/numeric.h"
#include "synth/units/voice.h"
#include "tests/support/unit_params.h"

namespace {

// A saw into a resonant state-variable filter and a ladder (serial
// routing), at note; variant picks their responses (low-pass and ladder
// low-pass at 0).
Voice playing_voice(int note, int velocity, int variant = 0) {
    std::vector<float> v(PATCH_VOICE_PARAM_COUNT, 64.0f);
    v[PATCH_VOICE_ROUTING] = 1;
    v[PATCH_VOICE_OSC1] = 1;
    v[PATCH_VOICE_OSC1 + 1] = 0;
    v[PATCH_VOICE_OSC1 + 5] = 100;
    for (int o : {PATCH_VOICE_OSC2, PATCH_VOICE_OSC3}) v[o] = 0;
    v[PATCH_VOICE_FILTER1] = static_cast<float>(1 + variant % 5);
    v[PATCH_VOICE_FILTER1 + 1] = 60.0f + note % 40;
    v[PATCH_VOICE_FILTER1 + 2] = 100;
    v[PATCH_VOICE_FILTER2] = static_cast<float>(6 + variant % 2);
    v[PATCH_VOICE_FILTER2 + 1] = 90;
    v[PATCH_VOICE_DIST] = 0;
    v[PATCH_VOICE_ENV1] = 0;
    v[PATCH_VOICE_ENV1 + 2] = 127;
    v[PATCH_VOICE_ENV1 + 3] = 64;
    v[PATCH_VOICE_ENV1 + 5] = 128;
    Voice voice{};
    LfoSeeds seeds{};
    voice_init(voice, seeds);
    voice_setup(voice, params_from<VoiceParams>(v.data()), synth_rate(44100));
    voice_note_on(voice, note, velocity, synth_rate(44100));
    voice_setup(voice, params_from<VoiceParams>(v.data()), synth_rate(44100));
    return voice;
}

// Six matching voices (more than the lanes hold; their filters' responses
// differ) and none at all, against voice_render one voice after another,
// over several blocks; a block length of 128 and one that is not a multiple
// of four.
TEST(VoiceGroup, AnyCountMatchesVoiceRenderInOrder) {
    for (int count : {0, 1, 4, 6, 7}) {
        const int n = count == 7 ? 37 : 128;
        std::vector<Voice> grouped, plain;
        for (int j = 0; j < count; ++j)
            grouped.push_back(playing_voice(40 + 5 * j, 60 + 10 * j, j));
        plain = grouped;
        std::vector<Voice*> pointers;
        for (Voice& voice : grouped) pointers.push_back(&voice);
        for (int j = 1; j < count; ++j) ASSERT_TRUE(voice_filters_match(grouped[0], grouped[j]));

        std::vector<float> work(SYNTH_MAX_BLOCK_LENGTH), second(SYNTH_MAX_BLOCK_LENGTH);
        const VoiceBuffers buffers{work.data(), second.data(), nullptr, nullptr};
        std::vector<float> a(2 * n, 0.25f), b(2 * n, 0.25f);
        for (int block = 0; block < 8; ++block) {
            for (int j = 0; j < count; ++j) {
                voice_tick(grouped[j], synth_rate(44100));
                voice_tick(plain[j], synth_rate(44100));
            }
            voice_render_all(pointers.data(), count, a.data(), n, buffers, synth_rate(44100));
            for (Voice& voice : plain) voice_render(voice, b.data(), n, buffers, synth_rate(44100));
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0)
                << count << " voices, block " << block;
        }
        const bool untouched = a == std::vector<float>(2 * n, 0.25f);
        EXPECT_EQ(untouched, count == 0) << count << " voices";
    }
}

// The ramps of the voices of several channels side by side, then each
// channel's voices panned into its buffer, against voice_mix one voice after
// another: rising and falling ramps, runs of 1..21 voices (past one
// sixteen-voice pass), blocks that are and are not a multiple of four.
TEST(VoiceGroup, RampsThenPanMatchVoiceMix) {
    constexpr int kPerChannel = 3;
    std::uint32_t seed = 0x2545F491u;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
    };
    for (int count : {1, 3, 5, 9, 16, 21}) {
        for (int n : {128, 37}) {
            std::vector<Voice> grouped(count);
            for (int j = 0; j < count; ++j) {
                grouped[j].amp = 0.05f + 0.04f * j;
                grouped[j].amp_step = (j % 2 ? -0.0003f : 0.0007f) * (1 + j % 5);
                grouped[j].pan_left = 0.9f - 0.03f * j;
                grouped[j].pan_right = 0.2f + 0.03f * j;
            }
            std::vector<Voice> plain = grouped;
            std::vector<Voice*> pointers;
            for (Voice& voice : grouped) pointers.push_back(&voice);
            const int channels = (count + kPerChannel - 1) / kPerChannel;
            for (int block = 0; block < 3; ++block) {
                std::vector<std::vector<float>> signals(count, std::vector<float>(n));
                for (auto& signal : signals) {
                    for (float& x : signal) x = noise();
                }
                std::vector<std::vector<float>> a(channels, std::vector<float>(2 * n, 0.125f));
                std::vector<std::vector<float>> b = a;
                for (int j = 0; j < count; ++j)
                    voice_mix(plain[j], signals[j].data(), b[j / kPerChannel].data(), n);
                std::vector<float*> ramped;
                for (auto& signal : signals) ramped.push_back(signal.data());
                voice_ramp_signals(pointers.data(), count, ramped.data(), n);
                for (int c = 0; c < channels; ++c) {
                    const int first = c * kPerChannel;
                    const int size = std::min(kPerChannel, count - first);
                    voice_pan_all(pointers.data() + first, ramped.data() + first, size, a[c].data(),
                                  n);
                }
                for (int c = 0; c < channels; ++c) {
                    ASSERT_EQ(std::memcmp(a[c].data(), b[c].data(), sizeof(float) * 2 * n), 0)
                        << count << " voices, " << n << " frames, block " << block << ", channel "
                        << c;
                }
                for (int j = 0; j < count; ++j) {
                    ASSERT_EQ(std::memcmp(&grouped[j].amp, &plain[j].amp, sizeof(float)), 0)
                        << count << " voices, voice " << j;
                }
            }
        }
    }
}

// Routing and the kinds of the filters in use decide; an unused second
// filter does not.
TEST(VoiceGroup, FiltersMatchOnRoutingAndKindsInUse) {
    Voice a = playing_voice(40, 100), b = playing_voice(50, 80);
    EXPECT_TRUE(voice_filters_match(a, b));
    b.filter[1].mode = 7;  // the ladder's complement: the same recursion
    EXPECT_TRUE(voice_filters_match(a, b));
    b.filter[1].mode = 3;  // a state-variable filter against a's ladder
    EXPECT_FALSE(voice_filters_match(a, b));
    a.routing = b.routing = 0;  // single: the second filter is unused
    EXPECT_TRUE(voice_filters_match(a, b));
    b.filter[0].mode = 13;  // 13 modulo 8 = 5, state-variable as a's
    EXPECT_TRUE(voice_filters_match(a, b));
    for (int other : {0, 6, 7}) {  // off or a ladder against a's state-variable
        b.filter[0].mode = other;
        EXPECT_FALSE(voice_filters_match(a, b)) << other;
    }
    a.routing = 2;  // parallel against single
    b.filter[0].mode = 1;
    EXPECT_FALSE(voice_filters_match(a, b));
    a.routing = 3;
    b.routing = 5;  // both serial
    b.filter[1].mode = a.filter[1].mode;
    EXPECT_TRUE(voice_filters_match(a, b));
}

}  // namespace
