// The speech voice of channel 15: reads a phoneme text, steps through formant
// frames in time with the channel's notes and filters the channel's own sound
// through the resulting formants.
//
// Engine use: speech_init with the sample rate at initialisation, speech_set_texts with the song's
// texts, speech_step once per block before the block is computed, speech_render on channel 15's
// buffer in blocks where the channel owns a voice, and the note and controller hooks from command
// processing.
#pragma once

#include <cstdint>

#include "synth/speech/speech_formant.h"
#include "synth/speech/speech_tables.h"

inline constexpr int SPEECH_TEXT_SLOTS = 64;

struct SpeechSynth {
    SpeechCoefs current;                     // the set the filter uses, gliding towards target
    SpeechCoefs target;                      // computed once per block from the frames
    SpeechResonator res[SPEECH_RESONATORS];  // resonator k uses current.res[k]
    float prev_excitation;

    const char* texts[SPEECH_TEXT_SLOTS];  // NUL-terminated texts, null = no text
    float formant_scale;                   // factor on every resonator frequency
    int32_t speed;                         // blocks per step, 1..64

    uint32_t noise_state;
    float noise_filter;

    int32_t block_countdown;  // blocks left in the current step
    int32_t frame_slot;       // 0..3 in the phoneme's frame list; 4 or more: used up
    int32_t steps_left;       // steps left in the current frame
    int32_t phoneme;          // index into speech_phonemes
    int32_t multiplier;       // duration factor of the current phoneme's frames
    float step_recip;         // 1 / (frame steps * speed)
    const char* text_start;
    const char* text_cursor;  // null: the voice does not step
    int32_t prev_frame;
    int32_t cur_frame;
    int32_t note_hold;     // waiting for a note on ("!")
    int32_t release_hold;  // waiting for a note off ("_")

    float hp_z1, hp_z2;   // the two one-pole high-pass stages
    SpeechResonator out;  // output resonator, uses out_coefs

    SpeechRate rate;                         // of the instance's sample rate
    SpeechTriple out_coefs;                  // the output resonator at that rate
    SpeechFrame frames[SPEECH_FRAME_COUNT];  // the expanded frame table
};

// Clears the whole voice and sets it up for a sample rate in Hz (0 reads as
// 44100): frames expanded, silence, formant scale 1, speed 3, no texts (the
// empty text is read until texts are set).
void speech_init(SpeechSynth* s, uint32_t sample_rate);

// Both coefficient sets to the silence frame, previous and current frame to
// silence, frame list used up so the next step reads the text. The filter
// states, holds, countdowns and text position stay as they are.
void speech_reset(SpeechSynth* s);

// Fills the text slots from texts[0..63] (each null or NUL-terminated) and
// puts the text position at the start of text 0. A null texts array clears
// every slot.
void speech_set_texts(SpeechSynth* s, const char* const* texts);

// One block's step through the text and frames; computes the target set.
void speech_step(SpeechSynth* s);

// Replaces n interleaved stereo frames of channel 15's buffer with the speech
// output (mono, driven by the left samples), gliding the current coefficient
// set to the target over the n frames.
void speech_render(SpeechSynth* s, float* buffer, int n);

// Hooks from command processing on channel 15.
void speech_note_on(SpeechSynth* s);   // a note on with velocity above 0
void speech_note_off(SpeechSynth* s);  // a note off, or controllers 123..127
// Controllers 1..7: 4 selects text x (x < 63) or sets the speed to x - 63
// blocks per step; 5 sets the formant scale to 2^((x - 64) / 128).
void speech_controller(SpeechSynth* s, int controller, int value);

// Reads one phoneme at p (p must not point at a NUL): a run of decimal digits
// sets *multiplier (none or 0 gives 1), then the first table name (entries
// 0..50, letter case ignored) that starts the remaining text gives *phoneme;
// any other character gives the silence entry and is consumed alone. Never
// reads past the text's NUL. Returns the position after what was read.
const char* speech_read_phoneme(const char* p, int32_t* phoneme, int32_t* multiplier);
