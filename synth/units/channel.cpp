/*
 * Builds the per-channel effect strip: channel_setup turns a channel's modulated parameters into
 * gains and unit settings once per block, and channel_render runs one strip in place over the sum
 * of its voices. A strip mixes in the aux buses, runs the input DC filter, the compressor and the
 * bass boost, then distortion and chorus in fx_order order, and finally adds its result to the
 * reverb, delay, aux and mix buses. channel_render_group does the same for several strips at once.
 * Because send adds to the aux buses that receive reads, a strip that receives must run after the
 * strips whose sends it hears.
 */
#include "synth/units/channel.h"

#include <cmath>

#include "synth/units/numeric.h"

namespace {

// 0.6 as single precision (0.6000000238).
constexpr float kSendScale = 0.6f;

void add_scaled(float* dst, const float* src, int count, float gain) {
    for (int i = 0; i < count; ++i) dst[i] += src[i] * gain;
}

}  // namespace

void channel_setup(Channel& channel, const ChannelParams& params, const SynthRate& rate) {
    channel.aux_a_receive = params.aux_a_receive / 128.0f;
    channel.aux_b_receive = params.aux_b_receive / 128.0f;
    channel.aux_a_send = kSendScale * params.aux_a_send / 128.0f;
    channel.aux_b_send = kSendScale * params.aux_b_send / 128.0f;
    channel.volume = kSendScale * params.volume / 128.0f;
    // Reverb and delay sends also carry the volume; the aux sends do not. For example, volume 128
    // and reverb_send 64 give volume 0.6 and reverb_send 0.6 · 0.5 · 0.6 = 0.18.
    channel.reverb_send = kSendScale * params.reverb_send / 128.0f * channel.volume;
    channel.delay_send = kSendScale * params.delay_send / 128.0f * channel.volume;
    channel.fx_order = nearest(params.fx_order);
    dist_setup(channel.dist, params.dist, rate);
    moddelay_setup(channel.chorus, params.chorus, rate);
    comp_setup(channel.comp, params.comp);
    boost_setup(channel.boost, params.boost, rate);
}

namespace {

// Steps 1 and 2: the aux buses into the strip's input.
void receive(const Channel& channel, float* buffer, int n, const ChannelBuses& buses) {
    // A zero receive gain skips the pass over the bus entirely; both aux buses are interleaved
    // stereo, so 2·n values are added.
    if (channel.aux_a_receive != 0.0f)
        add_scaled(buffer, buses.aux_a, 2 * n, channel.aux_a_receive);
    if (channel.aux_b_receive != 0.0f)
        add_scaled(buffer, buses.aux_b, 2 * n, channel.aux_b_receive);
}

// The sends and the channel's share of the master mix.
void send(const Channel& channel, const float* buffer, int n, const ChannelBuses& buses) {
    const int values = 2 * n;
    // The reverb and delay buses are mono: each frame adds left plus right times the send.
    if (channel.reverb_send != 0.0f) {
        for (int i = 0; i < n; ++i)
            buses.reverb[i] += (buffer[2 * i] + buffer[2 * i + 1]) * channel.reverb_send;
    }
    if (channel.delay_send != 0.0f) {
        for (int i = 0; i < n; ++i)
            buses.delay[i] += (buffer[2 * i] + buffer[2 * i + 1]) * channel.delay_send;
    }
    if (channel.aux_a_send != 0.0f) add_scaled(buses.aux_a, buffer, values, channel.aux_a_send);
    if (channel.aux_b_send != 0.0f) add_scaled(buses.aux_b, buffer, values, channel.aux_b_send);
    // The mix is added even at volume zero; only the optional sends are skipped.
    add_scaled(buses.mix, buffer, values, channel.volume);
}

}  // namespace

void channel_render(Channel& channel, float* buffer, int n, const ChannelBuses& buses,
                    const SynthRate& rate) {
    receive(channel, buffer, n, buses);
    dc_render_stereo(channel.dc_in, buffer, buffer, n, rate);
    // buses.levels is the scratch the compressor fills with per-frame levels before applying gain.
    comp_render(channel.comp, buffer, n, buses.levels);
    boost_render(channel.boost, buffer, n);
    if (channel.fx_order == 0) {
        dist_render_stereo(channel.dist, buffer, n);
        dc_render_stereo(channel.dc_post, buffer, buffer, n, rate);
        moddelay_render_channel(channel.chorus, buffer, n);
    } else {
        moddelay_render_channel(channel.chorus, buffer, n);
        dist_render_stereo(channel.dist, buffer, n);
        dc_render_stereo(channel.dc_post, buffer, buffer, n, rate);
    }
    send(channel, buffer, n, buses);
}

void channel_render_group(Channel* const* channels, float* const* buffers, int count, int n,
                          const ChannelBuses& buses, const SynthRate& rate) {
    // count must not exceed CHANNEL_GROUP_MAX, the size of the pointer arrays below.
    if (count < 1) return;
    DcFilter* dc_in[CHANNEL_GROUP_MAX] = {};
    DcFilter* dc_post[CHANNEL_GROUP_MAX] = {};
    Compressor* comps[CHANNEL_GROUP_MAX] = {};
    // Every receive runs before any send. This matches strip-by-strip rendering only because just
    // the first strip of a group may receive.
    for (int k = 0; k < count; ++k) {
        receive(*channels[k], buffers[k], n, buses);
        dc_in[k] = &channels[k]->dc_in;
        dc_post[k] = &channels[k]->dc_post;
        comps[k] = &channels[k]->comp;
    }
    // Each strip runs its units in its own order; the DC filters and the
    // compressors of the strips run side by side.
    dc_render_stereo_group(dc_in, buffers, count, n, rate);
    comp_render_group(comps, buffers, count, n);
    // For fx_order nonzero this gives chorus, distortion, then the grouped dc_post. For 0 it gives
    // distortion, the grouped dc_post, then the chorus in the loop after.
    for (int k = 0; k < count; ++k) {
        Channel& channel = *channels[k];
        boost_render(channel.boost, buffers[k], n);
        if (channel.fx_order != 0) moddelay_render_channel_fast(channel.chorus, buffers[k], n);
        dist_render_stereo_fast(channel.dist, buffers[k], n);
    }
    dc_render_stereo_group(dc_post, buffers, count, n, rate);
    for (int k = 0; k < count; ++k) {
        Channel& channel = *channels[k];
        if (channel.fx_order == 0) moddelay_render_channel_fast(channel.chorus, buffers[k], n);
    }
    // Sends run last and in the given order, so the buses gain each strip's share in the same
    // order channel_render would add it.
    for (int k = 0; k < count; ++k) send(*channels[k], buffers[k], n, buses);
}

void channel_init(Channel& channel) {
    dist_reset(channel.dist);
    moddelay_init(channel.chorus);
    comp_init(channel.comp);
    dc_reset(channel.dc_in);
    dc_reset(channel.dc_post);
}

void boost_setup(BassBoost& boost, float amount, const SynthRate& rate) {
    boost.enabled = nearest(amount);
    // A rounded amount of 0 returns early, leaving the earlier coefficients and history in place.
    if (boost.enabled == 0) return;
    // Shelf gain a = 2^(amount/128), so amount 128 gives a = 2. The root term reduces to sqrt(2a),
    // here 2, times the rate's boost_sin.
    const float a = synth_exp2(amount / 128.0f);
    const float s = std::sqrt((a * a + 1.0f) - (a - 1.0f) * (a - 1.0f)) * rate.boost_sin;
    const float c = rate.boost_cos;
    const float a0 = (a + 1.0f) + (a - 1.0f) * c + s;
    boost.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c) / a0;
    boost.a2 = ((a + 1.0f) + (a - 1.0f) * c - s) / a0;
    boost.b0 = a * ((a + 1.0f) - (a - 1.0f) * c + s) / a0;
    boost.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c) / a0;
    boost.b2 = a * ((a + 1.0f) - (a - 1.0f) * c - s) / a0;
}

namespace {

// One side of the biquad over interleaved frames.
void boost_side(const BassBoost& b, float* side, int n, float& x1, float& x2, float& y1,
                float& y2) {
    for (int i = 0; i < n; ++i) {
        // The input carries denormal_offset, so the stored history never decays into denormals.
        const float x = side[2 * i] + denormal_offset;
        const float y = b.b0 * x + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        side[2 * i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

}  // namespace

void boost_render(BassBoost& boost, float* buffer, int n) {
    if (boost.enabled == 0) return;
    // The left side starts at offset 0 and the right at offset 1, each stepping two floats per
    // frame. Each side keeps its own history.
    boost_side(boost, buffer, n, boost.x1L, boost.x2L, boost.y1L, boost.y2L);
    boost_side(boost, buffer + 1, n, boost.x1R, boost.x2R, boost.y1R, boost.y2R);
}
