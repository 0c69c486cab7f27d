// DC blocker: one pole at the rate's dc_coef (about 20 Hz corner) and one zero at DC.
#pragma once

#include "synth/units/numeric.h"

// One record serves both uses: mono rendering keeps its history in the left
// pair, stereo rendering in both pairs.
struct DcFilter {
    float x_left;   // previous input (mono: the only side)
    float y_left;   // previous output
    float x_right;  // stereo right side
    float y_right;
};

// n mono samples; in and out may be the same buffer.
void dc_render_mono(DcFilter& dc, const float* in, float* out, int n, const SynthRate& rate);
// n interleaved stereo frames; in and out may be the same buffer.
void dc_render_stereo(DcFilter& dc, const float* in, float* out, int n, const SynthRate& rate);

// count mono filters, each in place on its own buffer of n samples, up to
// eight in one pass: the filters' recursions overlap instead of running one
// after another. Bit for bit what dc_render_mono gives for each alone.
void dc_render_mono_group(DcFilter* const* dcs, float* const* buffers, int count, int n,
                          const SynthRate& rate);

// count stereo filters, each in place on its own interleaved buffer of n
// frames, up to four (eight sides) in one pass. Bit for bit what
// dc_render_stereo gives for each alone.
void dc_render_stereo_group(DcFilter* const* dcs, float* const* buffers, int count, int n,
                            const SynthRate& rate);

// Clears the history of both sides.
void dc_reset(DcFilter& dc);
