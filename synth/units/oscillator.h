// Voice oscillator: band-limited-by-averaging triangle/saw and pulse, sine,
// filtered noise, phase-modulated sine and the two aux bus inputs. Three of
// them write one after another into a voice's mono block buffer.
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

// Waveform modes (low three bits of mode).
enum OscMode : int32_t {
    osc_off = 0,
    osc_tri_saw = 1,  // colour 0: falling saw, 64: triangle
    osc_pulse = 2,    // colour = pulse width, 64: square
    osc_sine = 3,
    osc_noise = 4,    // noise through a state-variable band/low filter
    osc_fm_sine = 5,  // sine phase-modulated by the buffer (the earlier oscillators)
    osc_aux_a = 6,    // 0.6 * (L + R) of aux bus A
    osc_aux_b = 7,    // 0.6 * (L + R) of aux bus B
};

// The oscillator's parameters, floats 0..128 after modulation.
struct OscParams {
    float mode;
    float ring;
    float transpose;
    float detune;
    float colour;
    float volume;
};

inline constexpr ParamField OSC_PARAM_FIELDS[] = {
    {"mode", PARAM_INDEX(OscParams, mode), 7, true,
     "0 off, 1 tri/saw, 2 pulse, 3 sine, 4 noise, 5 FM sine, 6 aux A, 7 aux B (modulo 8)"},
    {"ring", PARAM_INDEX(OscParams, ring), 1, true,
     "odd: multiply into the earlier oscillators instead of adding"},
    {"transpose", PARAM_INDEX(OscParams, transpose), 127, false, "v - 64 semitones"},
    {"detune", PARAM_INDEX(OscParams, detune), 127, false, "(v - 64)/128 semitone"},
    {"colour", PARAM_INDEX(OscParams, colour), 127, false,
     "tri/saw peak or pulse width (64 triangle or square); noise filter"},
    {"volume", PARAM_INDEX(OscParams, volume), 127, false, "gain v/128"},
};
static_assert(param_fields_cover(OSC_PARAM_FIELDS, sizeof(OscParams)));

struct Oscillator {
    int32_t mode;          // waveform, 0..7 used
    int32_t ring;          // bit 0: multiply into the buffer instead of adding/replacing
    uint32_t phase;        // one cycle = 2^32
    uint32_t increment;    // phase step per sample
    uint32_t break_phase;  // colour as a phase: pulse width, or the tri/saw peak
    float noise_coef;      // noise filter frequency coefficient
    float noise_damp;      // noise filter damping, 1 at colour 0, 0 at colour 128
    uint32_t seed;         // noise generator state
    float gain;            // output gain, volume / 128
    float noise_low;       // noise filter low-pass state
    float noise_band;      // noise filter band-pass state
    float pitch;           // note plus voice transpose, semitones (set by the voice)
    float offset;          // oscillator transpose plus detune, semitones
    Exp2Memo pitch_memo;   // of the phase step
    Exp2Memo noise_memo;   // of the noise filter frequency
};

// Noise filter frequency coefficient of an offset (transpose plus detune,
// -64.5 .. 64.5 semitones), scaled by 44100 / rate and held to the largest
// value it has at 44100 Hz.
float osc_noise_coef(float offset, const SynthRate& rate);

// Run once per block, after pitch is set.
void osc_setup(Oscillator& osc, const OscParams& params, const SynthRate& rate);

// Recomputes the phase step from pitch and offset, and the noise filter
// frequency from offset alone. Pitch 60 with offset 0 sounds at 130.81 Hz.
void osc_pitch(Oscillator& osc, const SynthRate& rate);

// Clears phase and noise filter; index 0..2 (the voice's oscillator) picks
// the noise seed so that a voice's noise sources are uncorrelated.
void osc_reset(Oscillator& osc, int index);

// Renders n samples into the mono buffer, in place: adds (tri_saw, pulse,
// sine, noise) or replaces (fm_sine, aux), or multiplies when ring is set.
// aux_a and aux_b are the current block's interleaved stereo aux buses of at
// least n frames; a null bus reads as silence.
void osc_render(Oscillator& osc, float* buffer, int n, const float* aux_a, const float* aux_b);

// The same, bit for bit, with tri_saw, pulse and sine four samples at a time
// (SSE; the phase of sample i is exactly phase + i * increment).
void osc_render_fast(Oscillator& osc, float* buffer, int n, const float* aux_a, const float* aux_b);

// count oscillators in noise mode (each rendering into its own buffer, as
// osc_render would), their noise filters side by side, up to sixteen in one
// pass. Bit for bit what osc_render gives for each alone.
void osc_render_noise_group(Oscillator* const* oscs, float* const* buffers, int count, int n);
