// The synthesizer: 64 voices shared by 16 channels, per-channel effect strips,
// song-wide reverb, delay, DC filter, cut and compressor, and the speech voice
// on channel 15. Driven by MidiBuffers, rendered in blocks of 128 frames at
// 44100 Hz (block_length frames at other rates).
//
// The instance is one fixed-size record of a few megabytes with every delay
// line and work buffer inside: keep it in static storage (or one heap block),
// never on the stack. Nothing is allocated after synth_init. One thread at a
// time per instance; instances share nothing, so any number of them, at any
// rates, may run side by side or in turn.
#pragma once

#include <cstdint>

#include "synth/patch.h"
#include "synth/speech/speech.h"
#include "synth/synth_limits.h"
#include "synth/units/channel.h"
#include "synth/units/compressor.h"
#include "synth/units/dc_filter.h"
#include "synth/units/master_cut.h"
#include "synth/units/moddelay.h"
#include "synth/units/numeric.h"
#include "synth/units/reverb.h"
#include "synth/units/voice.h"

constexpr int SYNTH_SPEECH_CHANNEL = 15;

struct Synth {
    const std::uint8_t* patch_map;
    std::uint32_t running_status;  // last status byte; bit 7 clear: none since init
    std::uint32_t alloc_counter;   // stamp of the next voice allocation
    std::uint32_t sample_rate;
    std::int32_t voice_owner[SYNTH_VOICES];  // channel 0..15, or −1 for a free voice
    std::uint32_t voice_stamp[SYNTH_VOICES];
    std::int32_t newest_voice[SYNTH_CHANNELS];      // last voice allocated to the channel
    std::uint32_t frames_left;                      // of the current block, not yet handed out
    std::uint8_t channel_bytes[SYNTH_CHANNELS][8];  // [0] program, [1..7] controllers 1..7
    VoiceParams voice_params[SYNTH_VOICES];
    Voice voices[SYNTH_VOICES];
    ChannelParams channel_params[SYNTH_CHANNELS];
    Channel channels[SYNTH_CHANNELS];
    MasterParams globals;
    Reverb reverb;
    ModDelay master_delay;
    DcFilter master_dc;
    Compressor master_comp;
    MasterCut master_cut;
    float master_lines[2][MODDELAY_MASTER_LENGTH];
    float channel_lines[SYNTH_CHANNELS][2][MODDELAY_CHANNEL_LENGTH];
    // Work buffers of one block each (stereo ones interleaved).
    float scratch[2 * SYNTH_MAX_BLOCK_LENGTH];  // voice buffer, then the second voice buffer;
                                                // also the compressors' level scratch
    float channel_buffer[2 * SYNTH_MAX_BLOCK_LENGTH];
    float reverb_bus[SYNTH_MAX_BLOCK_LENGTH];
    float delay_bus[SYNTH_MAX_BLOCK_LENGTH];
    float mix_buffer[2 * SYNTH_MAX_BLOCK_LENGTH];  // the finished block
    float aux_bus_a[2 * SYNTH_MAX_BLOCK_LENGTH];
    float aux_bus_b[2 * SYNTH_MAX_BLOCK_LENGTH];
    // The finished mono signal of every voice of the channels rendered
    // together (the fast path: voices of several channels side by side).
    float voice_signals[SYNTH_VOICES][SYNTH_MAX_BLOCK_LENGTH];
    // Their channels' buffers (interleaved stereo), the strips run together.
    float channel_buffers[SYNTH_CHANNELS][2 * SYNTH_MAX_BLOCK_LENGTH];
    SpeechSynth speech;
    // Last, so that the block buffers above keep their alignment.
    SynthRate rate;       // the constants of sample_rate (44100 Hz for an unsupported one)
    std::uint32_t plain;  // truth value: render every voice alone (synth_set_plain)
    LfoSeeds lfo_seeds;   // of the voices' sample-and-hold LFOs
};

// Clears and initialises the instance for a patch map (trusted: check untrusted
// maps with patch_map_check first) and a sample rate of 1..96468 Hz. An
// unsupported rate renders with the 44100 Hz constants.
void synth_init(Synth* synth, const std::uint8_t* patch_map, std::uint32_t sample_rate);

// Loads the song-wide parameters: 22 bytes (0..127 each).
void synth_set_globals(Synth* synth, const std::uint8_t* globals);

// Hands over the speech texts: an array of at least 64 pointers (each null or
// NUL-terminated), kept by reference.
void synth_set_texts(Synth* synth, const char* const* texts);

// Executes one MidiBuffer (ends with 0xFD). Commands change the instance at
// once; the sound follows from the next block.
void synth_process(Synth* synth, const std::uint8_t* buffer);

// Produces frames of stereo output: interleaved into out when out_right is
// null, otherwise left into out and right into out_right; added to the
// destination when add is set, else replacing it.
void synth_render(Synth* synth, float* out, std::uint32_t frames, float* out_right, bool add);

// Pins the seed of this instance's sample-and-hold LFOs, for the voices as they
// stand and at every later reset, so that runs repeat exactly (tests and
// benchmarks); synth_unpin_lfo_seed goes back to seeds from the clock.
// synth_init clears the pin; a reset command keeps it.
void synth_pin_lfo_seed(Synth* synth, std::uint32_t seed);
void synth_unpin_lfo_seed(Synth* synth);
