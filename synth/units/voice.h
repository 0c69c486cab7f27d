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

// params: the 59 VoiceParams values (floats 0..128). Run every block and
// just before a note starts.
void voice_setup(Voice& voice, const float* params);

// One block of the envelopes and LFOs; sets the amplitude ramp towards the new
// envelope 1 value.
void voice_tick(Voice& voice);

// Adds n frames of the voice to the channel's interleaved stereo buffer.
void voice_render(Voice& voice, float* channel, int n, const VoiceBuffers& buffers);

// Adds count voices to the channel's interleaved stereo buffer, in the given
// order, exactly as voice_render one after another would. Consecutive voices
// whose filters match (voice_filters_match) render up to four at a time with
// their filters side by side (voice_render_group).
void voice_render_all(Voice* const* voices, int count, float* channel, int n,
                      const VoiceBuffers& buffers);

// True when two voices' filters can run side by side: the same routing and the
// same filter modes (modulo 8) on the filters in use.
bool voice_filters_match(const Voice& a, const Voice& b);

// Adds count voices whose filters match, in the given order, exactly as
// voice_render one after another would; their filters and DC filters run side
// by side, four at a time. The oscillators render into buffers of the call's
// own (a few KB of stack); buffers.work and buffers.second are not used.
void voice_render_group(Voice* const* voices, int count, float* channel, int n,
                        const VoiceBuffers& buffers);

// Starts a note (0..127) with velocity (1..127) on the voice's current set-up.
void voice_note_on(Voice& voice, int note, int velocity);

// Releases the note: the envelopes see the open gate at their next tick.
void voice_note_off(Voice& voice);

// Resets every unit of the voice.
void voice_init(Voice& voice);
