// Stereo feed-forward compressor: lookahead delay, peak or RMS detection,
// linked (mid) or per-side, optional make-up gain. Works in place on
// interleaved stereo blocks.
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

constexpr int32_t COMP_LINE_FRAMES = 5700;  // lookahead line: L + 1 <= 5646 frames in use
constexpr int32_t COMP_RING_FRAMES = 8192;  // RMS window in samples

// Detector modes (mode AND 3 while mode AND 4 is clear; AND 4 set is off).
enum CompMode : int32_t {
    comp_peak_linked = 0,
    comp_rms_linked = 1,
    comp_peak_sides = 2,
    comp_rms_sides = 3,
    comp_mode_off = 4,  // bit
};

// The compressor's parameters, floats 0..128 after modulation.
struct CompParams {
    float mode;
    float stereo;
    float auto_gain;
    float lookahead;
    float threshold;
    float ratio;
    float attack;
    float release;
    float gain;
};

inline constexpr ParamField COMP_PARAM_FIELDS[] = {
    {"mode", PARAM_INDEX(CompParams, mode), 2, true, "0 off, 1 peak, 2 RMS"},
    {"stereo", PARAM_INDEX(CompParams, stereo), 1, true, "0 linked (mid), 1 per side"},
    {"auto_gain", PARAM_INDEX(CompParams, auto_gain), 1, false,
     "non-zero: make-up gain 1/threshold"},
    {"lookahead", PARAM_INDEX(CompParams, lookahead), 127, false, "v · 44.1 samples of delay"},
    {"threshold", PARAM_INDEX(CompParams, threshold), 127, false, "8 · 2^(10 (v/128 - 1))"},
    {"ratio", PARAM_INDEX(CompParams, ratio), 127, false, "v/128 of the excess removed"},
    {"attack", PARAM_INDEX(CompParams, attack), 127, false, "gain smoothing 2^(-12 v/128)"},
    {"release", PARAM_INDEX(CompParams, release), 127, false, "gain smoothing 2^(-16 v/128)"},
    {"gain", PARAM_INDEX(CompParams, gain), 127, false, "output gain 2^((v - 64)/16)"},
};
static_assert(param_fields_cover(COMP_PARAM_FIELDS, sizeof(CompParams)));

struct Compressor {
    int32_t mode;         // detector mode 0..3, or 4..7 for off
    int32_t last_mode;    // mode of the previous set-up
    float inv_threshold;  // 1/T
    float ratio;          // 0..1
    float out_gain;       // G x T without auto gain, G with it
    float attack;         // smoothing coefficient while the gain falls; 1 is instant
    float release;        // smoothing coefficient while the gain rises
    int32_t lookahead;    // L, samples
    int32_t write_pos;    // lookahead line index, 0..L
    float gain_left;      // current gains
    float gain_right;
    float peak_left;  // peak envelopes (linked detection uses the left one)
    float peak_right;
    int32_t rms_pos;     // ring index, 0..8191
    float rms_sum_left;  // window sums (linked detection uses the left one)
    float rms_sum_right;
    float line[2 * COMP_LINE_FRAMES];  // interleaved input x 1/T, delayed by L + 1
    float ring[2 * COMP_RING_FRAMES];  // squared values: interleaved per side, or
                                       // the first 8192 as one mono ring when linked
    Exp2Memo memo[4];                  // of the threshold, gain, attack and release
};

// A change of detector mode clears the detector state and restores unity gain.
void comp_setup(Compressor& comp, const CompParams& params);

// n interleaved stereo frames in place. levels is the caller's scratch area of
// at least 2 * n floats. In an off mode the block passes untouched and
// undelayed.
void comp_render(Compressor& comp, float* buffer, int n, float* levels);

// Compressors of count channels, each on its own buffer of n interleaved
// stereo frames, bit for bit comp_render on each: the detectors and gain
// smoothers of all their sides side by side, one lane per side (one for both
// sides of a linked compressor). Compressors in an off mode are skipped.
// Uses a few tens of KB of stack.
void comp_render_group(Compressor* const* comps, float* const* buffers, int count, int n);

// Mode 2, every other field (gains included) and both buffers zero.
void comp_init(Compressor& comp);
