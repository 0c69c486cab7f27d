#include "synth/units/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

namespace {

constexpr float peak_decay = 0.9998f;
constexpr float inv_sqrt_window = 0.011048543f;  // 1/sqrt(8192)
constexpr int32_t ring_mask = comp_ring_frames - 1;

}  // namespace

void comp_setup(Compressor& comp, const float* params) {
    comp.mode = ((nearest(params[0]) - 1) & 5) + 2 * nearest(params[1]);
    if (comp.mode != comp.last_mode) {
        comp.last_mode = comp.mode;
        comp.peak_left = comp.peak_right = 0.0f;
        comp.rms_sum_left = comp.rms_sum_right = 0.0f;
        std::memset(comp.ring, 0, sizeof comp.ring);
        comp.gain_left = comp.gain_right = 1.0f;
    }
    comp.lookahead = nearest(params[3] * 44.1f);
    const float threshold = 8.0f * synth_exp2(10.0f * (params[4] / 128.0f - 1.0f));
    comp.inv_threshold = 1.0f / threshold;
    const float gain = synth_exp2((params[8] - 64.0f) * 0.0625f);
    comp.out_gain = params[2] != 0.0f ? gain : gain * threshold;
    comp.ratio = params[5] / 128.0f;
    comp.attack = synth_exp2(-12.0f * params[6] / 128.0f);
    comp.release = synth_exp2(-16.0f * params[7] / 128.0f);
}

void comp_init(Compressor& comp) {
    std::memset(&comp, 0, sizeof comp);
    comp.mode = comp_peak_sides;
}

namespace {

// Level relative to the threshold, per frame: interleaved left and right.
void detect(Compressor& comp, const float* in, float* levels, int n) {
    const float d = denormal_offset;
    const float inv_t = comp.inv_threshold;
    switch (comp.mode & 3) {
        case comp_peak_linked: {
            float peak = comp.peak_left;
            for (int i = 0; i < n; ++i) {
                const float m = (in[2 * i] + in[2 * i + 1]) * 0.5f;
                peak = std::max(std::abs(m), peak * peak_decay + d);
                levels[2 * i] = levels[2 * i + 1] = peak * inv_t;
            }
            comp.peak_left = peak;
            break;
        }
        case comp_peak_sides: {
            float pl = comp.peak_left, pr = comp.peak_right;
            for (int i = 0; i < n; ++i) {
                pl = std::max(std::abs(in[2 * i]), pl * peak_decay + d);
                pr = std::max(std::abs(in[2 * i + 1]), pr * peak_decay + d);
                levels[2 * i] = pl * inv_t;
                levels[2 * i + 1] = pr * inv_t;
            }
            comp.peak_left = pl;
            comp.peak_right = pr;
            break;
        }
        // The running window sums gather rounding error; once a loud passage
        // has left the window a sum can sit slightly below zero, so the root
        // is taken of no less than zero.
        case comp_rms_linked: {
            float sum = comp.rms_sum_left;
            int32_t pos = comp.rms_pos;
            for (int i = 0; i < n; ++i) {
                const float x = (in[2 * i] + in[2 * i + 1]) * 0.5f + d;
                sum = sum - comp.ring[pos] + x * x;
                comp.ring[pos] = x * x;
                levels[2 * i] = levels[2 * i + 1] =
                    std::sqrt(std::max(sum, 0.0f)) * inv_sqrt_window * inv_t;
                pos = (pos + 1) & ring_mask;
            }
            comp.rms_sum_left = sum;
            comp.rms_pos = pos;
            break;
        }
        case comp_rms_sides: {
            float sl = comp.rms_sum_left, sr = comp.rms_sum_right;
            int32_t pos = comp.rms_pos;
            for (int i = 0; i < n; ++i) {
                const float xl = in[2 * i] + d;
                const float xr = in[2 * i + 1] + d;
                sl = sl - comp.ring[2 * pos] + xl * xl;
                sr = sr - comp.ring[2 * pos + 1] + xr * xr;
                comp.ring[2 * pos] = xl * xl;
                comp.ring[2 * pos + 1] = xr * xr;
                levels[2 * i] = std::sqrt(std::max(sl, 0.0f)) * inv_sqrt_window * inv_t;
                levels[2 * i + 1] = std::sqrt(std::max(sr, 0.0f)) * inv_sqrt_window * inv_t;
                pos = (pos + 1) & ring_mask;
            }
            comp.rms_sum_left = sl;
            comp.rms_sum_right = sr;
            comp.rms_pos = pos;
            break;
        }
    }
}

float target_gain(float level, float ratio) {
    return level < 1.0f ? 1.0f : 1.0f / (1.0f + (level - 1.0f) * ratio);
}

// Both sides through the lookahead line and the gain smoothers. The sides
// share only the write position, which they step alike, so running them
// frame by frame gives what one side after the other would.
void apply_gain(Compressor& comp, float* buffer, const float* levels, int n) {
    const float inv_t = comp.inv_threshold, out_gain = comp.out_gain, ratio = comp.ratio;
    const float attack = comp.attack, release = comp.release;
    const int32_t lookahead = comp.lookahead;
    int32_t pos = comp.write_pos;
    float gl = comp.gain_left, gr = comp.gain_right;
    for (int i = 0; i < n; ++i) {
        float* slot = comp.line + 2 * pos;
        const float yl = slot[0] * out_gain;
        const float yr = slot[1] * out_gain;
        slot[0] = buffer[2 * i] * inv_t;
        slot[1] = buffer[2 * i + 1] * inv_t;
        pos = pos + 1 > lookahead ? 0 : pos + 1;
        const float tl = target_gain(levels[2 * i], ratio);
        const float tr = target_gain(levels[2 * i + 1], ratio);
        gl = gl + (tl < gl ? attack : release) * (tl - gl);
        gr = gr + (tr < gr ? attack : release) * (tr - gr);
        buffer[2 * i] = yl * gl;
        buffer[2 * i + 1] = yr * gr;
    }
    comp.write_pos = pos;
    comp.gain_left = gl;
    comp.gain_right = gr;
}

}  // namespace

void comp_render(Compressor& comp, float* buffer, int n, float* levels) {
    if (comp.mode & comp_mode_off) return;
    detect(comp, buffer, levels, n);
    apply_gain(comp, buffer, levels, n);
}

// ---------------------------------------------------------------------------
// Compressors side by side.

namespace {

// Channels per pass of comp_render_group: their levels stay on the stack.
constexpr int group_channels = 8;
constexpr int group_lanes = 8;

// One recursion of the group: a detector (a linked one serves both sides) or
// a side's gain smoother.
struct Track {
    Compressor* comp;
    float* buffer;  // the channel's interleaved frames
    float* levels;  // the channel's interleaved levels
    int side;       // 0 left, 1 right
};

bool is_linked(const Compressor& comp) {
    return (comp.mode & 2) == 0;
}

// Lanes count..W-1 of every sample repeat lane 0, so they compute ordinary
// values and are never stored.
template <int W>
void pad(float* lanes, int count, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = count; j < W; ++j) lanes[W * i + j] = lanes[W * i];
    }
}

// A per-lane value of each track's compressor.
template <int W, class Field>
Lanes<W> per_lane(const Track* tracks, int count, Field field) {
    alignas(16) float v[W];
    for (int j = 0; j < W; ++j) v[j] = field(tracks[j < count ? j : 0]);
    return lanes_load<W>(v);
}

// The detectors' levels from the lanes into each channel's level buffer.
template <int W>
void spread_levels(const Track* tracks, int count, const float* lanes, int n) {
    for (int j = 0; j < count; ++j) {
        const Track& t = tracks[j];
        if (is_linked(*t.comp)) {
            for (int i = 0; i < n; ++i) t.levels[2 * i] = t.levels[2 * i + 1] = lanes[W * i + j];
        } else {
            for (int i = 0; i < n; ++i) t.levels[2 * i + t.side] = lanes[W * i + j];
        }
    }
}

float& peak_of(const Track& t) {
    return t.side ? t.comp->peak_right : t.comp->peak_left;
}

float& rms_sum_of(const Track& t) {
    return t.side ? t.comp->rms_sum_right : t.comp->rms_sum_left;
}

float& gain_of(const Track& t) {
    return t.side ? t.comp->gain_right : t.comp->gain_left;
}

// Peak detectors: the detect steps of the peak modes.
template <int W>
void peak_pass(const Track* tracks, int count, float* lanes, int n) {
    for (int j = 0; j < count; ++j) {
        const float* in = tracks[j].buffer;
        if (is_linked(*tracks[j].comp)) {
            for (int i = 0; i < n; ++i) {
                lanes[W * i + j] = std::abs((in[2 * i] + in[2 * i + 1]) * 0.5f);
            }
        } else {
            in += tracks[j].side;
            for (int i = 0; i < n; ++i) lanes[W * i + j] = std::abs(in[2 * i]);
        }
    }
    pad<W>(lanes, count, n);
    const Lanes<W> decay = lanes_all<W>(peak_decay), d = lanes_all<W>(denormal_offset);
    const Lanes<W> inv_t =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->inv_threshold; });
    Lanes<W> peak = per_lane<W>(tracks, count, [](const Track& t) { return peak_of(t); });
    for (int i = 0; i < n; ++i) {
        float* at = lanes + W * i;
        peak = lanes_max(lanes_load<W>(at), peak * decay + d);
        lanes_store<W>(at, peak * inv_t);
    }
    alignas(16) float out[W];
    lanes_store<W>(out, peak);
    for (int j = 0; j < count; ++j) peak_of(tracks[j]) = out[j];
    spread_levels<W>(tracks, count, lanes, n);
}

// RMS detectors: the window's ring is read and written outside the
// recursion (a slot written now is read again 8192 frames later).
template <int W>
void rms_pass(const Track* tracks, int count, float* old, float* squares, int n) {
    const float d = denormal_offset;
    for (int j = 0; j < count; ++j) {
        const Compressor& comp = *tracks[j].comp;
        const float* in = tracks[j].buffer;
        float* ring = tracks[j].comp->ring;
        int32_t pos = comp.rms_pos;
        const bool linked = is_linked(comp);
        const int side = tracks[j].side;
        for (int i = 0; i < n; ++i) {
            const float x = linked ? (in[2 * i] + in[2 * i + 1]) * 0.5f + d : in[2 * i + side] + d;
            float& slot = ring[linked ? pos : 2 * pos + side];
            old[W * i + j] = slot;
            squares[W * i + j] = x * x;
            slot = x * x;
            pos = (pos + 1) & ring_mask;
        }
    }
    pad<W>(old, count, n);
    pad<W>(squares, count, n);
    const Lanes<W> zero = lanes_all<W>(0.0f), window = lanes_all<W>(inv_sqrt_window);
    const Lanes<W> inv_t =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->inv_threshold; });
    Lanes<W> sum = per_lane<W>(tracks, count, [](const Track& t) { return rms_sum_of(t); });
    for (int i = 0; i < n; ++i) {
        float* at = old + W * i;
        sum = (sum - lanes_load<W>(at)) + lanes_load<W>(squares + W * i);
        lanes_store<W>(at, lanes_sqrt(lanes_max(sum, zero)) * window * inv_t);
    }
    alignas(16) float out[W];
    lanes_store<W>(out, sum);
    for (int j = 0; j < count; ++j) rms_sum_of(tracks[j]) = out[j];
    spread_levels<W>(tracks, count, old, n);
}

// Gain smoothers, one per side, on the delayed signal already in the buffers.
template <int W>
void gain_pass(const Track* tracks, int count, float* levels, float* signal, int n) {
    for (int j = 0; j < count; ++j) {
        const Track& t = tracks[j];
        for (int i = 0; i < n; ++i) {
            levels[W * i + j] = t.levels[2 * i + t.side];
            signal[W * i + j] = t.buffer[2 * i + t.side];
        }
    }
    pad<W>(levels, count, n);
    pad<W>(signal, count, n);
    const Lanes<W> one = lanes_all<W>(1.0f);
    const Lanes<W> ratio = per_lane<W>(tracks, count, [](const Track& t) { return t.comp->ratio; });
    const Lanes<W> attack =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->attack; });
    const Lanes<W> release =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->release; });
    Lanes<W> gain = per_lane<W>(tracks, count, [](const Track& t) { return gain_of(t); });
    for (int i = 0; i < n; ++i) {
        const Lanes<W> level = lanes_load<W>(levels + W * i);
        const Lanes<W> target = lanes_if_less(level, one, one, one / (one + (level - one) * ratio));
        gain = gain + lanes_if_less(target, gain, attack, release) * (target - gain);
        float* at = signal + W * i;
        lanes_store<W>(at, lanes_load<W>(at) * gain);
    }
    alignas(16) float out[W];
    lanes_store<W>(out, gain);
    for (int j = 0; j < count; ++j) {
        const Track& t = tracks[j];
        gain_of(t) = out[j];
        for (int i = 0; i < n; ++i) t.buffer[2 * i + t.side] = signal[W * i + j];
    }
}

// Tracks in pieces of at most group_lanes through pass<4> or pass<8>.
template <class Pass>
void in_lanes(const Track* tracks, int count, Pass pass) {
    for (; count > 0; count -= group_lanes, tracks += group_lanes) {
        const int size = count < group_lanes ? count : group_lanes;
        if (lanes_width(size) == 4) {
            pass(std::integral_constant<int, 4>{}, tracks, size);
        } else {
            pass(std::integral_constant<int, 8>{}, tracks, size);
        }
    }
}

// The lookahead line of apply_gain: each buffer becomes its delayed input
// times the output gain.
void delay(Compressor& comp, float* buffer, int n) {
    const float inv_t = comp.inv_threshold, out_gain = comp.out_gain;
    const int32_t lookahead = comp.lookahead;
    int32_t pos = comp.write_pos;
    for (int i = 0; i < n; ++i) {
        float* slot = comp.line + 2 * pos;
        const float yl = slot[0] * out_gain;
        const float yr = slot[1] * out_gain;
        slot[0] = buffer[2 * i] * inv_t;
        slot[1] = buffer[2 * i + 1] * inv_t;
        pos = pos + 1 > lookahead ? 0 : pos + 1;
        buffer[2 * i] = yl;
        buffer[2 * i + 1] = yr;
    }
    comp.write_pos = pos;
}

// At most group_channels compressors, none of them off.
void render_piece(Compressor* const* comps, float* const* buffers, int count, int n) {
    float levels[group_channels][2 * max_block_length];
    alignas(16) float first[group_lanes * max_block_length];
    alignas(16) float second[group_lanes * max_block_length];
    Track peak[2 * group_channels] = {}, rms[2 * group_channels] = {};
    Track gain[2 * group_channels] = {};
    int peaks = 0, sums = 0;
    for (int k = 0; k < count; ++k) {
        Compressor& comp = *comps[k];
        const bool is_rms = (comp.mode & 1) != 0;
        for (int side = 0; side < (is_linked(comp) ? 1 : 2); ++side) {
            const Track t{&comp, buffers[k], levels[k], side};
            if (is_rms) {
                rms[sums++] = t;
            } else {
                peak[peaks++] = t;
            }
        }
        gain[2 * k] = Track{&comp, buffers[k], levels[k], 0};
        gain[2 * k + 1] = Track{&comp, buffers[k], levels[k], 1};
    }
    in_lanes(peak, peaks, [&](auto w, const Track* tracks, int size) {
        peak_pass<decltype(w)::value>(tracks, size, first, n);
    });
    in_lanes(rms, sums, [&](auto w, const Track* tracks, int size) {
        rms_pass<decltype(w)::value>(tracks, size, first, second, n);
    });
    for (int k = 0; k < count; ++k) {
        Compressor& comp = *comps[k];
        if (comp.mode & 1) comp.rms_pos = (comp.rms_pos + n) & ring_mask;
        delay(comp, buffers[k], n);
    }
    in_lanes(gain, 2 * count, [&](auto w, const Track* tracks, int size) {
        gain_pass<decltype(w)::value>(tracks, size, first, second, n);
    });
}

}  // namespace

void comp_render_group(Compressor* const* comps, float* const* buffers, int count, int n) {
    Compressor* on[group_channels];
    float* on_buffers[group_channels];
    int size = 0;
    for (int k = 0; k < count; ++k) {
        if (comps[k]->mode & comp_mode_off) continue;
        on[size] = comps[k];
        on_buffers[size++] = buffers[k];
        if (size == group_channels) {
            render_piece(on, on_buffers, size, n);
            size = 0;
        }
    }
    if (size > 0) render_piece(on, on_buffers, size, n);
}
