#include "synth/units/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
