// Block-rate low-frequency oscillator: saw, triangle, pulse, sine and
// sample-and-hold, with key sync, one-shot and three polarities.
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

// Shapes (low three bits of shape; 5..7 act as saw).
enum LfoShape : int32_t {
    lfo_saw = 0,
    lfo_triangle = 1,
    lfo_pulse = 2,
    lfo_sine = 3,
    lfo_sample_hold = 4,
};

// The LFO's parameters, floats 0..128 after modulation.
struct LfoParams {
    float shape;
    float key_sync;
    float one_shot;
    float rate;
    float phase;
    float polarity;
    float amplitude;
};

inline constexpr ParamField LFO_PARAM_FIELDS[] = {
    {"shape", PARAM_INDEX(LfoParams, shape), 4, true,
     "0 saw, 1 triangle, 2 pulse, 3 sine, 4 sample and hold (5..7 saw, modulo 8)"},
    {"key_sync", PARAM_INDEX(LfoParams, key_sync), 1, true,
     "non-zero: restart at the phase on every note"},
    {"one_shot", PARAM_INDEX(LfoParams, one_shot), 1, true,
     "non-zero: stop at the end of the first cycle"},
    {"rate", PARAM_INDEX(LfoParams, rate), 127, false,
     "cycle of 4096 blocks at 0, 128 at 64, 4 at 128"},
    {"phase", PARAM_INDEX(LfoParams, phase), 127, false, "start phase of key sync, v/128 cycle"},
    {"polarity", PARAM_INDEX(LfoParams, polarity), 2, true,
     "0 positive, 1 negative, 2 bipolar (others positive)"},
    {"amplitude", PARAM_INDEX(LfoParams, amplitude), 127, false, "output span in parameter units"},
};
static_assert(param_fields_cover(LFO_PARAM_FIELDS, sizeof(LfoParams)));

struct Lfo {
    float output;          // shape value * amplitude + offset, in parameter units
    int32_t shape;         // LfoShape, low three bits used
    int32_t key_sync;      // non-zero: restart at start_phase on every note-on
    int32_t one_shot;      // non-zero: stop at the end of the first cycle
    uint32_t increment;    // phase step per block: 2^20 (4096 blocks) .. 2^30 (4 blocks)
    uint32_t phase;        // one cycle = 2^32
    uint32_t start_phase;  // phase set by key sync
    float amplitude;       // signed scale of the shape
    float offset;          // added after scaling: -a/2 for bipolar
    uint32_t seed;         // sample-and-hold random state
    uint32_t last_phase;   // phase at the previous tick, to see the wrap
    Exp2Memo rate_memo;    // of the rate
};

// Rate 64 gives a cycle of 128 blocks, 0 one of 4096, 128 one of 4.
void lfo_setup(Lfo& lfo, const LfoParams& params);

// One block: output from the current phase, then the phase advances.
void lfo_tick(Lfo& lfo);

// Where sample-and-hold seeds come from, one per synthesizer: a
// high-resolution clock, so that sequences differ between runs, or one pinned
// value, so that a test's runs repeat exactly. All zero: unpinned.
struct LfoSeeds {
    uint32_t pinned;       // truth value
    uint32_t pinned_seed;  // the seed every reset takes while pinned
    uint32_t count;        // resets so far, to tell apart resets within one clock tick
};

// Phase 0 and a fresh sample-and-hold seed from `seeds`.
void lfo_reset(Lfo& lfo, LfoSeeds& seeds);

// With key sync: restart at start_phase; the next sample-and-hold tick draws.
void lfo_note_on(Lfo& lfo);

// Every later lfo_reset from `seeds` takes this seed instead of the clock's,
// until lfo_unpin_seed().
void lfo_pin_seed(LfoSeeds& seeds, uint32_t seed);
void lfo_unpin_seed(LfoSeeds& seeds);
