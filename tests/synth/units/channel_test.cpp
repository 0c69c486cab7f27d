// Channel strip: parameter mapping, bass boost against its closed form, and
// the effect order against the units run by hand in the stated order.
#include "synth/units/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "synth/patch.h"
#include "synth/units/numeric.h"
#include "tests/support/unit_params.h"

namespace {

// Every effect off: dist off, chorus amount 64, compressor mode 0, boost 0.
std::vector<float> neutral_channel() {
    // Starting from zeros leaves every send, receive and the effect order at 0. DIST + 1 at 32 is
    // an input gain of 2^((32 − 32)/16) = 1, as the distortion test defines it.
    std::vector<float> v(PATCH_CHANNEL_PARAM_COUNT, 0.0f);
    v[PATCH_CHANNEL_VOLUME] = 127;
    v[PATCH_CHANNEL_DIST + 1] = 32;
    v[PATCH_CHANNEL_CHORUS + 0] = 64;
    v[PATCH_CHANNEL_CHORUS + 1] = 64;
    v[PATCH_CHANNEL_CHORUS + 6] = 64;
    v[PATCH_CHANNEL_COMP + 4] = 64;
    v[PATCH_CHANNEL_COMP + 8] = 64;
    return v;
}

// The chorus gets no storage of its own: its two lines point into the fixture's arrays and its
// mask is one below their length, all set before channel_init runs on the freshly reset channel.
struct ChannelTest : ::testing::Test {
    void SetUp() override {
        channel = std::make_unique<Channel>();
        *channel = Channel{};
        channel->chorus.line_left = lines[0];
        channel->chorus.line_right = lines[1];
        channel->chorus.mask = MODDELAY_CHANNEL_LENGTH - 1;
        channel_init(*channel);
    }
    std::unique_ptr<Channel> channel;
    float lines[2][MODDELAY_CHANNEL_LENGTH];
};

TEST_F(ChannelTest, GainsFromParameters) {
    std::vector<float> v = neutral_channel();
    v[PATCH_CHANNEL_VOLUME] = 64;
    v[PATCH_CHANNEL_AUX_A_RECEIVE] = 32;
    v[PATCH_CHANNEL_AUX_B_RECEIVE] = 128;
    v[PATCH_CHANNEL_AUX_A_SEND] = 64;
    v[PATCH_CHANNEL_AUX_B_SEND] = 0;
    v[PATCH_CHANNEL_REVERB_SEND] = 64;
    v[PATCH_CHANNEL_DELAY_SEND] = 128;
    v[PATCH_CHANNEL_FX_ORDER] = 0.6f;
    channel_setup(*channel, params_from<ChannelParams>(v.data()), synth_rate(44100));
    // Half scale is 0.5, and the expectations show an extra factor 0.6 on the volume and on every
    // send, so volume 64 gives 0.3. The receives are plain v/128: 32 gives 0.25 and 128 gives 1.
    const float volume = 0.6f * 0.5f;
    EXPECT_EQ(channel->volume, volume);
    EXPECT_EQ(channel->aux_a_receive, 0.25f);
    EXPECT_EQ(channel->aux_b_receive, 1.0f);
    EXPECT_EQ(channel->aux_a_send, 0.6f * 0.5f);  // sends to the aux buses ignore the volume
    EXPECT_EQ(channel->aux_b_send, 0.0f);
    // Reverb and delay sends do follow the volume: 64 gives 0.6 × 0.5 × 0.3 = 0.09 and 128 gives
    // 0.6 × 0.3 = 0.18.
    EXPECT_EQ(channel->reverb_send, 0.6f * 0.5f * volume);
    EXPECT_EQ(channel->delay_send, 0.6f * volume);
    // An order value of 0.6 comes out as 1, so it is not truncated toward 0.
    EXPECT_EQ(channel->fx_order, 1);
}

TEST_F(ChannelTest, BassBoostIsTheCookbookLowShelf) {
    const double w0 = 2.0 * M_PI * 150.0 / 44100.0, c = std::cos(w0), sn = std::sin(w0);
    for (float amount : {40.0f, 127.0f}) {
        SCOPED_TRACE(amount);
        BassBoost boost{};
        boost_setup(boost, amount, synth_rate(44100));
        // The enabled field carries the amount itself, not a 0/1 flag.
        ASSERT_EQ(boost.enabled, amount == 40.0f ? 40 : 127);
        // Coefficients of the published low shelf (slope 1) in double precision.
        const double A = std::pow(2.0, amount / 128.0), S = std::sqrt(2.0 * A) * sn;
        // Dividing by a0 normalises the five stored coefficients to a leading 1; at amount 127, A
        // = 2^(127/128) ≈ 1.99.
        const double a0 = (A + 1) + (A - 1) * c + S;
        EXPECT_NEAR(boost.a1, -2 * ((A - 1) + (A + 1) * c) / a0, 1e-6);
        EXPECT_NEAR(boost.a2, ((A + 1) + (A - 1) * c - S) / a0, 1e-6);
        EXPECT_NEAR(boost.b0, A * ((A + 1) - (A - 1) * c + S) / a0, 1e-6);
        EXPECT_NEAR(boost.b1, 2 * A * ((A - 1) - (A + 1) * c) / a0, 1e-6);
        EXPECT_NEAR(boost.b2, A * ((A + 1) - (A - 1) * c - S) / a0, 1e-6);

        // A constant input settles at the DC gain of the stored coefficients:
        // A² (11.95 dB at 127) up to their single-precision rounding, which the
        // small denominator 1 + a1 + a2 magnifies to about 0.1 % (and the
        // recursion's own rounding at steady state to about 0.01 %).
        std::vector<float> dc(2 * 20000, 1.0f);
        boost_render(boost, dc.data(), 20000);
        // The DC gain is the sum of the b's over 1 plus the a's. It is scaled by 1 +
        // denormal_offset because the filter adds that offset to each input, as the hand
        // computation in the next test shows.
        const double stored = (double(boost.b0) + boost.b1 + boost.b2) /
                              (1.0 + double(boost.a1) + boost.a2) * (1.0 + denormal_offset);
        EXPECT_NEAR(dc[2 * 19999], stored, 2e-4 * stored);
        EXPECT_NEAR(dc[2 * 19999 + 1], stored, 2e-4 * stored);
        // At amount 127, A² = 2^(254/128) ≈ 3.96, the 11.95 dB that the last check of this test
        // confirms.
        EXPECT_NEAR(dc[2 * 19999], A * A, 2e-3 * A * A);
        // Alternating ±1 (Nyquist): unity.
        std::vector<float> nyq(2 * 4000);
        for (int i = 0; i < 4000; ++i) nyq[2 * i] = nyq[2 * i + 1] = (i & 1) ? -1.0f : 1.0f;
        boost_render(boost, nyq.data(), 4000);
        // The sign alternates each frame, so only the magnitude is compared.
        EXPECT_NEAR(std::fabs(nyq[2 * 3999]), 1.0, 2e-3);
    }
    EXPECT_NEAR(20 * std::log10(std::pow(2.0, 254.0 / 128.0)), 11.95, 0.005);
}

TEST_F(ChannelTest, BoostZeroIsBitExactAndResumesItsHistory) {
    BassBoost boost{};
    boost_setup(boost, 40, synth_rate(44100));
    std::vector<float> block(2 * 64);
    for (int i = 0; i < 128; ++i) block[i] = std::sin(0.1f * i);
    boost_render(boost, block.data(), 64);
    // Snapshot of coefficients and history after 64 frames of a sine, to compare against once the
    // disabled block has run.
    const BassBoost kept = boost;

    boost_setup(boost, 0, synth_rate(44100));
    std::vector<float> untouched(2 * 64);
    for (int i = 0; i < 128; ++i) untouched[i] = std::cos(0.2f * i);
    std::vector<float> copy = untouched;
    boost_render(boost, copy.data(), 64);
    // Amount 0 renders nothing: the block is bit-identical, and neither the history nor the
    // coefficients change.
    EXPECT_EQ(copy, untouched);
    EXPECT_EQ(boost.x1L, kept.x1L);
    EXPECT_EQ(boost.b0, kept.b0);  // coefficients kept

    boost_setup(boost, 40, synth_rate(44100));
    float frame[2] = {0.5f, -0.25f};
    boost_render(boost, frame, 1);
    // Re-enabled at the same amount, the first output is one direct-form step from the kept
    // history, with the offset added to the new input before it meets b0.
    const float x = 0.5f + denormal_offset;
    EXPECT_EQ(frame[0], kept.b0 * x + kept.b1 * kept.x1L + kept.b2 * kept.x2L - kept.a1 * kept.y1L -
                            kept.a2 * kept.y2L);
}

TEST_F(ChannelTest, EffectOrder) {
    // An asymmetric clip (bias) and a fully wet, inverted chorus: the two orders differ.
    std::vector<float> v = neutral_channel();
    v[PATCH_CHANNEL_DIST + 0] = 2;    // clip
    v[PATCH_CHANNEL_DIST + 1] = 48;   // input gain 2
    v[PATCH_CHANNEL_DIST + 2] = 100;  // level
    v[PATCH_CHANNEL_DIST + 3] = 90;   // bias
    v[PATCH_CHANNEL_CHORUS + 0] = 0;  // wet −1, dry 0
    v[PATCH_CHANNEL_CHORUS + 2] = 3;  // 24 samples left
    v[PATCH_CHANNEL_CHORUS + 3] = 5;  // 40 samples right
    std::vector<float> input(2 * 256);
    for (int i = 0; i < 256; ++i) {
        input[2 * i] = 0.8f * std::sin(0.05f * i);
        input[2 * i + 1] = 0.6f * std::sin(0.07f * i);
    }
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        // SetUp runs again so each order starts from a fresh, re-initialised channel.
        SetUp();
        v[PATCH_CHANNEL_FX_ORDER] = static_cast<float>(order);
        channel_setup(*channel, params_from<ChannelParams>(v.data()), synth_rate(44100));

        // The same units, run by hand in the stated order.
        auto ref = std::make_unique<Channel>();
        *ref = Channel{};
        // Static keeps the large reference lines off the stack; both orders reuse them, each after
        // a new channel_init.
        static float ref_lines[2][MODDELAY_CHANNEL_LENGTH];
        ref->chorus.line_left = ref_lines[0];
        ref->chorus.line_right = ref_lines[1];
        ref->chorus.mask = MODDELAY_CHANNEL_LENGTH - 1;
        channel_init(*ref);
        dist_setup(ref->dist, params_from<DistParams>(v.data() + PATCH_CHANNEL_DIST),
                   synth_rate(44100));
        moddelay_setup(ref->chorus, params_from<ModDelayParams>(v.data() + PATCH_CHANNEL_CHORUS),
                       synth_rate(44100));
        std::vector<float> expected = input;
        // The input DC filter comes first in both orders, and the post DC filter always follows
        // the distortion, so order 1 moves only the chorus ahead of that pair.
        dc_render_stereo(ref->dc_in, expected.data(), expected.data(), 256, synth_rate(44100));
        if (order == 0) {
            dist_render_stereo(ref->dist, expected.data(), 256);
            dc_render_stereo(ref->dc_post, expected.data(), expected.data(), 256,
                             synth_rate(44100));
            moddelay_render_channel(ref->chorus, expected.data(), 256);
        } else {
            moddelay_render_channel(ref->chorus, expected.data(), 256);
            dist_render_stereo(ref->dist, expected.data(), 256);
            dc_render_stereo(ref->dc_post, expected.data(), expected.data(), 256,
                             synth_rate(44100));
        }

        std::vector<float> buffer = input, mix(2 * 256, 0.0f), mono(256, 0.0f), aux(2 * 256, 0.0f),
                           levels(2 * 256);
        // Both mono buses share one buffer and both aux buses share another; with every send at 0
        // the mono buffer must stay zero.
        const ChannelBuses buses{mix.data(), mono.data(), mono.data(),
                                 aux.data(), aux.data(),  levels.data()};
        channel_render(*channel, buffer.data(), 256, buses, synth_rate(44100));
        EXPECT_EQ(buffer, expected);
        // The processed signal stays in the channel's own buffer. The mix, which starts at 0,
        // receives it scaled by the volume, bit for bit.
        for (int i = 0; i < 512; ++i) ASSERT_EQ(mix[i], expected[i] * channel->volume);
        for (float m : mono) ASSERT_EQ(m, 0.0f);  // no sends
    }
}

}  // namespace
