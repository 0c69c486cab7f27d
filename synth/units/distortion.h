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

// The distortion's parameters, floats 0..128 after modulation.
struct DistParams {
    float mode;
    float gain;
    float a;
    float b;
};

inline constexpr ParamField DIST_PARAM_FIELDS[] = {
    {"mode", PARAM_INDEX(DistParams, mode), 15, true,
     "0 off, 1 overdrive, 2 clip, 3 bit crusher, 4 decimator, 5..15 filter modes 1..11 (modulo "
     "16)"},
    {"gain", PARAM_INDEX(DistParams, gain), 127, false, "input gain 2^((v - 32)/16)"},
    {"a", PARAM_INDEX(DistParams, a), 127, false,
     "output level, crusher step, decimator rate or filter cutoff"},
    {"b", PARAM_INDEX(DistParams, b), 127, false, "bias, crusher pattern or filter resonance"},
};
static_assert(param_fields_cover(DIST_PARAM_FIELDS, sizeof(DistParams)));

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

// Run once per block; the filter modes set up the embedded filters at the
// instance's rate.
void dist_setup(Distortion& dist, const DistParams& params, const SynthRate& rate);
// n mono samples in place.
void dist_render_mono(Distortion& dist, float* buffer, int n);
// n interleaved stereo frames in place.
void dist_render_stereo(Distortion& dist, float* buffer, int n);
// The same, bit for bit, with the overdrive four values at a time (SSE).
void dist_render_mono_fast(Distortion& dist, float* buffer, int n);
void dist_render_stereo_fast(Distortion& dist, float* buffer, int n);
// Decimator and embedded filter states to zero.
void dist_reset(Distortion& dist);
