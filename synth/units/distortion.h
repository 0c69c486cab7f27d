// Multi-mode insert: arctangent overdrive, hard clip, bit crusher, sample-rate
// decimator, or one of the filter responses. One record and set-up serve the
// voice (mono, in place) and the channel (interleaved stereo, in place).
#pragma once

#include <cstdint>

#include "synth/units/filter.h"

// Operating modes (taken modulo 16); 5..15 are filter modes 1..11 (the filter
// takes its own mode modulo 8).
enum DistortionMode : int32_t {
    dist_off = 0,
    dist_overdrive = 1,
    dist_clip = 2,
    dist_bitcrush = 3,
    dist_decimate = 4,
    dist_first_filter = 5,
};

struct Distortion {
    int32_t mode;            // used modulo 16
    float input_gain;        // before the shaper: 0.25 .. about 61
    float out_scale;         // overdrive and clip output level
    float bias;              // added after the input gain (overdrive, clip)
    float crush_scale;       // bit crusher input scale
    int32_t crush_mul;       // bit crusher step, in units of 2^-15
    int32_t crush_mask;      // bit crusher XOR pattern on the 16-bit value
    uint32_t decim_counter;  // decimator phase, one cycle = 2^32
    uint32_t decim_step;     // per sample (mono) or per frame (stereo)
    float hold_left;         // decimator held values
    float hold_right;
    Filter filter[2];    // filter modes: [0] mono or left side, [1] right side
    float atan_gain;     // the input gain whose arctangent atan_value holds
    float atan_value;    // (set-up runs every block, the gain seldom changes)
    Exp2Memo gain_memo;  // of the input gain
};

// params: mode, input gain, A, B as floats 0..128. Run once per block.
void dist_setup(Distortion& dist, const float* params);
// n mono samples in place.
void dist_render_mono(Distortion& dist, float* buffer, int n);
// n interleaved stereo frames in place.
void dist_render_stereo(Distortion& dist, float* buffer, int n);
// The same, bit for bit, with the overdrive four values at a time (SSE).
void dist_render_mono_fast(Distortion& dist, float* buffer, int n);
void dist_render_stereo_fast(Distortion& dist, float* buffer, int n);
// Decimator and embedded filter states to zero.
void dist_reset(Distortion& dist);
