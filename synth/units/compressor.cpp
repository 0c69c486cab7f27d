#include "synth/units/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

namespace {

constexpr float peak_decay = 0.9998f;
constexpr float inv_sqrt_window = 0.011048543f;  // 1/sqrt(8192)
constexpr int32_t ring_mask = COMP_RING_FRAMES - 1;

}  // namespace

void comp_setup(Compressor& comp, const CompParams& params) {
    comp.mode = ((nearest(params.mode) - 1) & 5) + 2 * nearest(params.stereo);
    if (comp.mode != comp.last_mode) {
        comp.last_mode = comp.mode;
        comp.peak_left = comp.peak_right = 0.0f;
        comp.rms_sum_left = comp.rms_sum_right = 0.0f;
        std::memset(comp.ring, 0, sizeof comp.ring);
        comp.gain_left = comp.gain_right = 1.0f;
    }
    comp.lookahead = nearest(params.lookahead * 44.1f);
    const float threshold =
        8.0f * synth_exp2_memo(comp.memo[0], 10.0f * (params.threshold / 128.0f - 1.0f));
    comp.inv_threshold = 1.0f / threshold;
    const float gain = synth_exp2_memo(comp.memo[1], (params.gain - 64.0f) * 0.0625f);
    comp.out_gain = params.auto_gain != 0.0f ? gain : gain * threshold;
    comp.ratio = params.ratio / 128.0f;
    comp.attack = synth_exp2_memo(comp.memo[2], -12.0f * params.attack / 128.0f);
    comp.release = synth_exp2_memo(comp.memo[3], -16.0f * params.release / 128.0f);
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

constexpr int group_lanes = 8;

// One lane of the group: a side's detector and gain smoother. A linked
// compressor whose two gains are equal (as they stay: both start equal and
// see the same levels) takes one lane for both sides.
struct Track {
    Compressor* comp;
    float* buffer;  // the channel's interleaved frames
    int side;       // 0 left, 1 right
    bool both;      // the lane's result serves both sides
};

bool is_linked(const Compressor& comp) {
    return (comp.mode & 2) == 0;
}

bool is_rms(const Compressor& comp) {
    return (comp.mode & 1) != 0;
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

// The detector's per-frame inputs of a track: for a peak detector the
// magnitude in first (second zero); for an RMS detector the window value
// leaving in first and the one entering in second, the ring read and written
// here (a slot written now is read again 8192 frames later). pos is the
// ring position at the start of the block.
template <int W>
void detector_inputs(const Track& t, int j, int32_t pos, float* first, float* second, int n) {
    const float d = denormal_offset;
    const float* in = t.buffer;
    const bool linked = is_linked(*t.comp);
    if (!is_rms(*t.comp)) {
        for (int i = 0; i < n; ++i) {
            first[W * i + j] = linked ? std::abs((in[2 * i] + in[2 * i + 1]) * 0.5f)
                                      : std::abs(in[2 * i + t.side]);
            second[W * i + j] = 0.0f;
        }
        return;
    }
    float* ring = t.comp->ring;
    for (int i = 0; i < n; ++i) {
        const float x = linked ? (in[2 * i] + in[2 * i + 1]) * 0.5f + d : in[2 * i + t.side] + d;
        float& slot = ring[linked ? pos : 2 * pos + t.side];
        first[W * i + j] = slot;
        second[W * i + j] = x * x;
        slot = x * x;
        pos = (pos + 1) & ring_mask;
    }
}

// The lookahead line of apply_gain: the buffer becomes its delayed input
// times the output gain. On a short line the line's slots in use (lookahead
// + 1) are read before the block's frames are written to them, and a frame
// delayed by no more than the block comes from the block itself: no load
// waits on a store of a frame just before.
void delay(Compressor& comp, float* buffer, int n) {
    const float inv_t = comp.inv_threshold, out_gain = comp.out_gain;
    const int32_t length = comp.lookahead + 1;
    float* line = comp.line;
    int32_t pos = comp.write_pos;
    if (pos >= length && n > 0) {
        // Left beyond a line since shortened: this frame reads it there, and
        // the position wraps to the start.
        float* slot = line + 2 * pos;
        const float yl = slot[0] * out_gain, yr = slot[1] * out_gain;
        slot[0] = buffer[0] * inv_t;
        slot[1] = buffer[1] * inv_t;
        buffer[0] = yl;
        buffer[1] = yr;
        buffer += 2;
        --n;
        pos = 0;
    }
    if (length > 16) {
        // A slot is read long after its store: one pass, as apply_gain, in
        // stretches up to the line's wrap (each value read, then replaced).
        for (int i = 0; i < n;) {
            const int m = std::min(n - i, length - pos);
            float* slots = line + 2 * pos;
            float* frames = buffer + 2 * i;
            for (int t = 0; t < 2 * m; ++t) {
                const float y = slots[t] * out_gain;
                slots[t] = frames[t] * inv_t;
                frames[t] = y;
            }
            pos += m;
            if (pos == length) pos = 0;
            i += m;
        }
        comp.write_pos = pos;
        return;
    }
    float scaled[2 * SYNTH_MAX_BLOCK_LENGTH];
    for (int i = 0; i < 2 * n; ++i) scaled[i] = buffer[i] * inv_t;
    const int from_line = n < length ? n : length;
    int32_t p = pos;
    for (int i = 0; i < from_line; ++i) {
        buffer[2 * i] = line[2 * p] * out_gain;
        buffer[2 * i + 1] = line[2 * p + 1] * out_gain;
        p = p + 1 == length ? 0 : p + 1;
    }
    for (int i = 2 * length; i < 2 * n; ++i) buffer[i] = scaled[i - 2 * length] * out_gain;
    // The line keeps the block's last frames, as many as it holds.
    const int first = n > length ? n - length : 0;
    p = (pos + first) % length;
    for (int i = first; i < n; ++i) {
        line[2 * p] = scaled[2 * i];
        line[2 * p + 1] = scaled[2 * i + 1];
        p = p + 1 == length ? 0 : p + 1;
    }
    comp.write_pos = (pos + n) % length;
}

// Asks for the ring slots the next block of n frames will read: written 8192
// frames before, they have long left the nearer caches, and the detector's
// reads of them would otherwise wait on each line in turn.
void prefetch_ring(const Compressor& comp, int n) {
#if SYNTH_LANES_SSE
    const int32_t per_frame = is_linked(comp) ? 1 : 2;
    const int32_t in_use = per_frame * COMP_RING_FRAMES;
    const int32_t start = per_frame * comp.rms_pos;
    for (int32_t f = 0; f < per_frame * n; f += 16) {
        const float* slot = comp.ring + (start + f) % in_use;
        _mm_prefetch(reinterpret_cast<const char*>(slot), _MM_HINT_T1);
    }
#else
    (void)comp;
    (void)n;
#endif
}

// A per-lane value of each track; lanes beyond count repeat lane 0.
template <int W, class Field>
Lanes<W> per_lane(const Track* tracks, int count, Field field) {
    alignas(16) float v[W];
    for (int j = 0; j < W; ++j) v[j] = field(tracks[j < count ? j : 0]);
    return lanes_load<W>(v);
}

// The detectors of a group's tracks: all peak or all RMS.
enum Detectors { detect_peak, detect_rms };

// Up to W tracks with detectors of one kind: detectors, target gains and gain
// smoothers in one pass. Lanes beyond count repeat lane 0 and are not stored.
template <int W, Detectors D>
void render_tracks(const Track* tracks, int count, int n) {
    alignas(16) float first[W * SYNTH_MAX_BLOCK_LENGTH];
    alignas(16) float second[W * SYNTH_MAX_BLOCK_LENGTH];
    alignas(16) float gains[W * SYNTH_MAX_BLOCK_LENGTH];  // per frame
    for (int j = 0; j < count; ++j) {
        const Track& t = tracks[j];
        detector_inputs<W>(t, j, t.comp->rms_pos, first, second, n);
    }
    // Every detector has read its input: now the lookahead lines, once per
    // compressor (its first track).
    for (int j = 0; j < count; ++j) {
        if (tracks[j].side == 0) delay(*tracks[j].comp, tracks[j].buffer, n);
    }
    for (int i = 0; i < n; ++i) {
        for (int j = count; j < W; ++j) {
            first[W * i + j] = first[W * i];
            second[W * i + j] = second[W * i];
        }
    }
    const Lanes<W> one = lanes_all<W>(1.0f), zero = lanes_all<W>(0.0f);
    const Lanes<W> decay = lanes_all<W>(peak_decay), d = lanes_all<W>(denormal_offset);
    const Lanes<W> window = lanes_all<W>(inv_sqrt_window);
    const Lanes<W> inv_t =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->inv_threshold; });
    const Lanes<W> ratio = per_lane<W>(tracks, count, [](const Track& t) { return t.comp->ratio; });
    const Lanes<W> attack =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->attack; });
    const Lanes<W> release =
        per_lane<W>(tracks, count, [](const Track& t) { return t.comp->release; });
    Lanes<W> peak = per_lane<W>(tracks, count, [](const Track& t) { return peak_of(t); });
    Lanes<W> sum = per_lane<W>(tracks, count, [](const Track& t) { return rms_sum_of(t); });
    Lanes<W> gain = per_lane<W>(tracks, count, [](const Track& t) { return gain_of(t); });
    for (int i = 0; i < n; ++i) {
        const Lanes<W> a = lanes_load<W>(first + W * i);
        Lanes<W> level;
        if constexpr (D == detect_peak) {
            peak = lanes_max(a, peak * decay + d);
            level = peak * inv_t;
        } else {
            sum = (sum - a) + lanes_load<W>(second + W * i);
            level = lanes_sqrt(lanes_max(sum, zero)) * window * inv_t;
        }
        const Lanes<W> target = lanes_if_less(level, one, one, one / (one + (level - one) * ratio));
        gain = gain + lanes_if_less(target, gain, attack, release) * (target - gain);
        lanes_store<W>(gains + W * i, gain);
    }
    alignas(16) float peaks[W], sums[W], last[W];
    lanes_store<W>(peaks, peak);
    lanes_store<W>(sums, sum);
    lanes_store<W>(last, gain);
    for (int j = 0; j < count; ++j) {
        const Track& t = tracks[j];
        if constexpr (D == detect_rms) {
            rms_sum_of(t) = sums[j];
        } else {
            peak_of(t) = peaks[j];
        }
        // The delayed signal times the gain.
        float* out = t.buffer + t.side;
        if (t.both) {
            t.comp->gain_left = t.comp->gain_right = last[j];
            for (int i = 0; i < n; ++i) {
                out[2 * i] = out[2 * i] * gains[W * i + j];
                out[2 * i + 1] = out[2 * i + 1] * gains[W * i + j];
            }
        } else {
            gain_of(t) = last[j];
            for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i] * gains[W * i + j];
        }
    }
    for (int j = 0; j < count; ++j) {
        Compressor& comp = *tracks[j].comp;
        if (tracks[j].side == 0 && is_rms(comp)) {
            comp.rms_pos = (comp.rms_pos + n) & ring_mask;
            prefetch_ring(comp, n);
        }
    }
}

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

namespace {

template <Detectors D>
void render_all(const Track* tracks, int count, int n) {
    if (lanes_width(count) == 4) return render_tracks<4, D>(tracks, count, n);
    render_tracks<group_lanes, D>(tracks, count, n);
}

}  // namespace

void comp_render_group(Compressor* const* comps, float* const* buffers, int count, int n) {
    // Peak detectors in groups of their own, then RMS ones: a group then runs
    // only its own recursion.
    for (const bool rms : {false, true}) {
        const auto render = rms ? render_all<detect_rms> : render_all<detect_peak>;
        Track tracks[group_lanes] = {};
        int size = 0;
        for (int k = 0; k < count; ++k) {
            Compressor& comp = *comps[k];
            if ((comp.mode & comp_mode_off) || is_rms(comp) != rms) continue;
            const bool linked = is_linked(comp);
            if (linked && !same_bits(comp.gain_left, comp.gain_right)) {
                // Not the state a linked compressor keeps; the scalar form serves.
                float levels[2 * SYNTH_MAX_BLOCK_LENGTH];
                comp_render(comp, buffers[k], n, levels);
                continue;
            }
            // A compressor's tracks stay in one piece.
            const int needed = linked ? 1 : 2;
            if (size + needed > group_lanes) {
                render(tracks, size, n);
                size = 0;
            }
            tracks[size++] = Track{&comp, buffers[k], 0, linked};
            if (!linked) tracks[size++] = Track{&comp, buffers[k], 1, false};
        }
        if (size > 0) render(tracks, size, n);
    }
}
