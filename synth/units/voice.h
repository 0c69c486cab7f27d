// One playing note: three oscillators into a mono buffer, two filters in
// single, serial or parallel routing, a distortion and a DC filter, scaled by
// the amplitude envelope and panned into the channel's stereo block.
#pragma once

#include <cstdint>

#include "synth/units/dc_filter.h"
#include "synth/units/distortion.h"
#include "synth/units/envelope.h"
#include "synth/units/filter.h"
#include "synth/units/lfo.h"
#include "synth/units/oscillator.h"

// A voice's parameters (patch bytes 0..58), floats 0..128 after modulation.
struct VoiceParams {
    float pan;
    float transpose;
    OscParams osc[3];
    FilterParams filter[2];
    float routing;
    float balance;
    DistParams dist;
    EnvParams env[2];  // env[0] drives the amplitude
    LfoParams lfo[2];
    float note_start;
};

// The voice's own parameters; its units' groups follow in the engine's table.
inline constexpr ParamField VOICE_PARAM_FIELDS[] = {
    {"pan", PARAM_INDEX(VoiceParams, pan), 127, false,
     "left gain sqrt(1 - v/128), right sqrt(v/128)"},
    {"transpose", PARAM_INDEX(VoiceParams, transpose), 127, false,
     "v - 64 semitones on all three oscillators"},
    {"routing", PARAM_INDEX(VoiceParams, routing), 2, true,
     "0 filter 1 alone, 2 both in parallel, otherwise in series"},
    {"balance", PARAM_INDEX(VoiceParams, balance), 127, false,
     "parallel routing: 64 both full, below turns filter 2 down, above filter 1"},
    {"note_start", PARAM_INDEX(VoiceParams, note_start), 2, true,
     "what a note resets: 0 nothing, 1 oscillator phases, 2 everything"},
};

struct Voice {
    int32_t note;     // MIDI note number of the current note
    float velocity;   // note-on velocity, 0..127
    int32_t gate;     // 1 while the note is held
    float amp;        // current output amplitude (envelope 1 / 128)
    float amp_step;   // per sample during the current block
    float transpose;  // voice transpose, semitones
    int32_t routing;  // 0 single, 2 parallel, other serial
    float pan_left, pan_right;
    float filter1_gain, filter2_gain;  // parallel routing balance
    int32_t key_sync;                  // 0 free running, 1 oscillator phases, 2 full restart
    Oscillator osc[3];
    Filter filter[2];
    Envelope env[2];  // env[0] drives amp
    Lfo lfo[2];
    Distortion dist;  // mono
    DcFilter dc;      // mono
};

// The engine's shared block buffers a voice renders with: two mono scratch
// buffers of one block and the current block's aux buses (interleaved stereo).
struct VoiceBuffers {
    float* work;
    float* second;
    const float* aux_a;
    const float* aux_b;
};

// Run every block and just before a note starts.
void voice_setup(Voice& voice, const VoiceParams& params, const SynthRate& rate);

// One block of the envelopes and LFOs; sets the amplitude ramp towards the new
// envelope 1 value.
void voice_tick(Voice& voice, const SynthRate& rate);

// Adds n frames of the voice to the channel's interleaved stereo buffer.
void voice_render(Voice& voice, float* channel, int n, const VoiceBuffers& buffers,
                  const SynthRate& rate);

// Voices in one pass: at most this many (more are taken in pieces).
constexpr int VOICE_BATCH_MAX = 64;

// The finished mono signal of each voice (oscillators, filters, distortion and
// DC filter; everything but the amplitude ramp and the pan) into signals[j],
// n samples each, exactly as voice_render computes it. The voices are
// independent of one another, so their recursions run side by side: noise
// generators and DC filters, and the filters of voices with matching filters
// (voice_filters_match), up to sixteen at a time, whatever their order or
// channel. buffers.work and buffers.second are not used; the aux
// buses are read as they are now.
void voice_render_signals(Voice* const* voices, int count, float* const* signals, int n,
                          const VoiceBuffers& buffers, const SynthRate& rate);

// A voice's finished signal through its amplitude ramp and pan gains, added to
// the channel's interleaved stereo buffer: the last step of voice_render.
void voice_mix(Voice& voice, const float* signal, float* channel, int n);

// voice_mix of count voices in the given order; their amplitude ramps run
// side by side, four at a time.
void voice_mix_all(Voice* const* voices, const float* const* signals, int count, float* channel,
                   int n);

// voice_mix_all in two steps, for voices of several channels: first every
// signal times its voice's amplitude ramp, in place, sixteen voices side by
// side (the amplitudes move on as voice_mix moves them); then, per channel,
// the ramped signals panned into its buffer in the given order.
void voice_ramp_signals(Voice* const* voices, int count, float* const* signals, int n);
void voice_pan_all(Voice* const* voices, const float* const* signals, int count, float* channel,
                   int n);

// Adds count voices to the channel's interleaved stereo buffer, in the given
// order, exactly as voice_render one after another would, rendering them
// through voice_render_signals sixteen at a time (some 18 KB of stack).
void voice_render_all(Voice* const* voices, int count, float* channel, int n,
                      const VoiceBuffers& buffers, const SynthRate& rate);

// True when two voices' filters can run side by side: the same routing and
// filters of the same kinds (filter_kind) in use.
bool voice_filters_match(const Voice& a, const Voice& b);

// Starts a note (0..127) with velocity (1..127) on the voice's current set-up.
void voice_note_on(Voice& voice, int note, int velocity, const SynthRate& rate);

// Releases the note: the envelopes see the open gate at their next tick.
void voice_note_off(Voice& voice);

// Resets every unit of the voice; the LFOs take their seeds from `seeds`.
void voice_init(Voice& voice, LfoSeeds& seeds);
