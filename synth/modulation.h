// The modulation matrix: a patch's bytes plus its ModEntry list give the
// per-block parameter vectors of a voice (patch bytes 0..58) and of a channel
// (patch bytes 59..87).
#pragma once

#include <cstdint>

#include "synth/patch.h"

// The values a ModEntry source can read, taken from one voice and its channel.
struct ModSources {
    float velocity;                   // 0..127
    float env1, env2;                 // envelope outputs of the voice's last tick
    float lfo1, lfo2;                 // LFO outputs of the voice's last tick
    std::int32_t note;                // key source: 2·(note − 48)
    const std::uint8_t* controllers;  // the channel's controllers 1..7 at [1]..[7]
};

// Value of source byte `source` (12 and above all read the key).
float mod_source_value(const ModSources& sources, std::uint8_t source);

// Adds to a parameter and clamps the sum to 0..128; a sum whose sign is
// negative (−0 included) becomes +0.
float mod_clamp(float value);

// VoiceParams: bytes 0..58, then every entry with a destination below 59, in
// patch order, each clamped after its addition.
void mod_voice_params(const Patch* patch, const ModSources& sources, VoiceParams* out);

// ChannelParams: bytes 59..87, then every entry with a destination 59..87.
void mod_channel_params(const Patch* patch, const ModSources& sources, ChannelParams* out);
