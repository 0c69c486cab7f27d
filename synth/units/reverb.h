// Master reverb: per side four damped feedback combs in parallel, two
// all-passes in series and a one-pole output high-pass, fed by the mono
// reverb bus and added to the stereo mix.
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

// Line lengths in samples, fixed at every sample rate: combs 1..4, all-passes 1..2.
constexpr int32_t reverb_left_lengths[6] = {1309, 1635, 1811, 1926, 220, 74};
constexpr int32_t reverb_right_lengths[6] = {1327, 1631, 1833, 1901, 205, 77};
constexpr int32_t REVERB_LEFT_TOTAL = 1309 + 1635 + 1811 + 1926 + 220 + 74;
constexpr int32_t REVERB_RIGHT_TOTAL = 1327 + 1631 + 1833 + 1901 + 205 + 77;

// The reverb's parameters, floats 0..127.
struct ReverbParams {
    float time;
    float damping;
    float low_cut;
    float volume;
};

inline constexpr ParamField REVERB_PARAM_FIELDS[] = {
    {"time", PARAM_INDEX(ReverbParams, time), 127, false,
     "decay: 63 gives the base comb gains, higher rings longer"},
    {"damping", PARAM_INDEX(ReverbParams, damping), 127, false,
     "comb low-pass coefficient v/128; 0 darkest"},
    {"low_cut", PARAM_INDEX(ReverbParams, low_cut), 127, false,
     "output high-pass coefficient (v/128)^4"},
    {"volume", PARAM_INDEX(ReverbParams, volume), 127, false, "input gain v/128"},
};
static_assert(param_fields_cover(REVERB_PARAM_FIELDS, sizeof(ReverbParams)));

struct Reverb {
    float gain[6];            // feedback gains of combs 1..4, coefficients of all-passes 1..2
    float input_gain;         // reverb volume
    float damping;            // comb low-pass coefficient
    float low_cut;            // output high-pass coefficient
    int32_t pos[12];          // left combs 1..4, all-passes 1..2, then the same on the right
    float lp[8];              // comb low-pass states: left combs 1..4, right combs 1..4
    float hp_left, hp_right;  // output high-pass states
    float lines[REVERB_LEFT_TOTAL + REVERB_RIGHT_TOTAL];  // the 12 lines, in the order of pos
};

// Comb low-pass and output high-pass coefficients of damping and low cut
// values 0..128: v/128 and (v/128)^4 at 44100 Hz, scaled by 44100 / rate and
// held to at most 1, their value at 128 and 44100 Hz.
float reverb_damping_coef(float damping, const SynthRate& rate);
float reverb_low_cut_coef(float low_cut, const SynthRate& rate);

// Time 63 gives the base gains at 44100 Hz; the decay time in seconds does not
// depend on the rate.
void reverb_setup(Reverb& reverb, const ReverbParams& params, const SynthRate& rate);

// Adds the reverb of n mono bus values to n interleaved stereo frames of mix.
// If any value produced in the block underflows (the tail has decayed to near
// silence) the reverb is cleared.
void reverb_render(Reverb& reverb, const float* bus, float* mix, int n);

// reverb_render bit for bit (output, state and clearing), each line's
// position tested for its wrap once per stretch instead of once per sample.
void reverb_render_fast(Reverb& reverb, const float* bus, float* mix, int n);

// Positions, comb and high-pass states and every line to zero; gains and
// coefficients stay.
void reverb_clear(Reverb& reverb);
