/*
 * Filters the interleaved stereo mix in place, per channel, with a high-pass and then an optional
 * low-pass, both one-pole. Their states persist in MasterCut between calls. Setup squares (p +
 * 1)/128, so p = 0 gives 1/16384 and p = 127 gives 1.
 */
#include "synth/units/master_cut.h"

void master_cut_setup(MasterCut& cut, float low_cut, float high_cut) {
    const float low = (low_cut + 1.0f) / 128.0f;
    const float high = (high_cut + 1.0f) / 128.0f;
    cut.low_coef = low * low;
    cut.high_coef = high * high;
}

void master_cut(MasterCut& cut, float* mix, int n) {
    const float low_coef = cut.low_coef;
    float low_l = cut.low_left, low_r = cut.low_right;
    // At exactly 1 the low-pass is skipped, and its states stay untouched.
    if (cut.high_coef == 1.0f) {
        for (int i = 0; i < n; ++i) {
            // The low state tracks the input, and the output is the remainder. With coefficient 1
            // that state becomes the previous input.
            const float hl = mix[2 * i] - low_l;
            low_l = low_l + hl * low_coef;
            mix[2 * i] = hl;
            const float hr = mix[2 * i + 1] - low_r;
            low_r = low_r + hr * low_coef;
            mix[2 * i + 1] = hr;
        }
    } else {
        const float high_coef = cut.high_coef;
        float high_l = cut.high_left, high_r = cut.high_right;
        for (int i = 0; i < n; ++i) {
            const float hl = mix[2 * i] - low_l;
            low_l = low_l + hl * low_coef;
            high_l = high_l + (hl - high_l) * high_coef;
            mix[2 * i] = high_l;
            const float hr = mix[2 * i + 1] - low_r;
            low_r = low_r + hr * low_coef;
            high_r = high_r + (hr - high_r) * high_coef;
            mix[2 * i + 1] = high_r;
        }
        cut.high_left = high_l;
        cut.high_right = high_r;
    }
    cut.low_left = low_l;
    cut.low_right = low_r;
}
