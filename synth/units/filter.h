// Resonant multi-mode filter (two-times oversampled state-variable with five
// responses, two-times oversampled four-stage ladder low-pass and its
// complement) and the one-pole, one-zero DC blocker.
#pragma once

#include <cstdint>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

// Filter modes (taken modulo 8).
enum FilterMode : int32_t {
    filter_off = 0,
    filter_low = 1,
    filter_band = 2,
    filter_high = 3,
    filter_notch = 4,  // high + low
    filter_all = 5,    // high + band + low
    filter_ladder_low = 6,
    filter_ladder_high = 7,  // input - ladder low-pass
};

struct Filter {
    int32_t mode;          // 0..7 in use (taken modulo 8)
    float f;               // state-variable frequency coefficient
    float r;               // state-variable damping: 1 at resonance 0, 0 at 128
    float k;               // ladder pole coefficient, 1 - 2p
    float p;               // ladder input coefficient
    float q;               // ladder feedback
    float low;             // state-variable low-pass state
    float band;            // state-variable band-pass state
    float s[5];            // ladder: previous input, then the four stage outputs
    int32_t stride;        // distance between successive samples: 1 mono, 2 one side of stereo
    Exp2Memo cutoff_memo;  // of the cutoff's coefficient
};

// The filter's parameters, floats 0..128 after modulation.
struct FilterParams {
    float mode;
    float cutoff;
    float resonance;
};

inline constexpr ParamField FILTER_PARAM_FIELDS[] = {
    {"mode", PARAM_INDEX(FilterParams, mode), 7, true,
     "0 off, 1 low, 2 band, 3 high, 4 notch, 5 all-pass, 6 ladder low, 7 ladder high (modulo 8)"},
    {"cutoff", PARAM_INDEX(FilterParams, cutoff), 127, false,
     "ten octaves: coefficient 2^(10 (v/128 - 1))"},
    {"resonance", PARAM_INDEX(FilterParams, resonance), 127, false,
     "state-variable damping 1 - v/128; ladder feedback"},
};
static_assert(param_fields_cover(FILTER_PARAM_FIELDS, sizeof(FilterParams)));

// Frequency coefficient g of a cutoff 0..128: 2^-10 .. 1 at 44100 Hz, scaled
// by 44100 / rate and held to at most 1 (the value of cutoff 128 at 44100 Hz).
float filter_cutoff_coef(float cutoff, const SynthRate& rate);

// Cutoff spans ten octaves (coefficient 2^-10 .. 1 at 44100 Hz). Run once per
// block.
void filter_setup(Filter& filter, const FilterParams& params, const SynthRate& rate);

// n samples, stride values apart in both buffers; in and out may be the same.
void filter_render(Filter& filter, const float* in, float* out, int n);

// Filters whose modes share a recursion: off, the state-variable modes
// (1..5) and the ladder modes (6, 7).
enum FilterKind : int { filter_kind_off, filter_kind_state_variable, filter_kind_ladder };
int filter_kind(int32_t mode);

// Clears the states and sets stride 1; coefficients and mode stay.
void filter_reset(Filter& filter);

// ---------------------------------------------------------------------------
// Several voices' filters side by side. Each filter is bound by the latency of
// its own per-sample recursion, so running the filters of up to sixteen voices
// in the lanes of vectors (eight or sixteen lanes: two or four vectors of four
// advanced together, and a voice's two filters in the same pass) keeps the
// core busy. Every lane gives
// bit for bit what filter_render gives for its filter alone: the same
// single-precision operations in the same order.
//
// Samples are lane-interleaved: sample i of lane j at lanes[width * i + j],
// width = filter_lane_width(count). first[j] and second[j] are lane j's
// filters (count 1..FILTER_LANES lanes); all first filters are of one kind
// (filter_kind), and so are all second filters: the lanes of a kind share
// their recursion and differ only in the response they give. The filters' strides are not used
// (the samples are adjacent per lane).

constexpr int FILTER_LANES = 16;

// Lanes per sample in the interleaved buffer: 4 for up to four filters, 8 for
// up to eight, else 16.
constexpr int filter_lane_width(int count) {
    return count <= 8 ? lanes_width(count) : 16;
}

// first alone, in place.
void filter_render_lanes(Filter* const* first, int count, float* lanes, int n);

// first, then second on its output, in place.
void filter_render_lanes_serial(Filter* const* first, Filter* const* second, int count,
                                float* lanes, int n);

// first and second on the same input, mixed as first * gain1[j] + second * gain2[j].
void filter_render_lanes_parallel(Filter* const* first, Filter* const* second, const float* gain1,
                                  const float* gain2, int count, float* lanes, int n);

// Two groups of single filters (each as filter_render_lanes, each of one
// kind, on lanes of its own width) in one pass.
void filter_render_lanes_two(Filter* const* a, int count_a, float* lanes_a, Filter* const* b,
                             int count_b, float* lanes_b, int n);
