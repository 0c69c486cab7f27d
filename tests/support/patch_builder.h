// Test helpers for patch maps and global parameter records by name (the names
// of music/patch_names.h, plus "polyphony" for a patch). A neutral starting
// point keeps tests short: they name only what they change.
//
// Unknown names and values outside 0..255 throw std::invalid_argument.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "music/song_writer.h"
#include "synth/patch.h"

struct NamedValue {
    const char* name;
    int value;
};

// A neutral patch changed by the given values. The defaults: every unit off or
// centred (pan 64, transposes and detunes 64, colours 64, balance 64, oscillators
// and filters off, distortions off with gain 32, chorus amount 64, compressor
// off), envelope 1 as an organ gate (attack 0, decay 0, sustain 127, sustain rate
// 64, release 0, volume 127), envelope 2 the same with volume 0, LFOs silent
// (amplitude 0), channel volume 127 with no sends, polyphony 16, no modulation.
PatchDesc patch_desc(std::initializer_list<NamedValue> values = {});

void patch_set(PatchDesc& desc, const char* name, int value);

// Appends a modulation entry by names (source, destination parameter).
void patch_mod(PatchDesc& desc, const char* source, int amount, const char* destination);

// Appends a modulation entry from raw bytes (for out-of-range sources and
// destinations).
void patch_mod_raw(PatchDesc& desc, int source, int amount, int destination);

// Index of a patch parameter name: 0..58 voice, 59..87 channel.
std::uint32_t patch_param_index(const char* name);

// A patch map with one patch per program, in order; the raw form skips the
// writer's checks (for malformed maps).
std::vector<std::uint8_t> patch_map_build(const std::vector<PatchDesc>& patches);
std::vector<std::uint8_t> patch_map_build_raw(const std::vector<PatchDesc>& patches);

// A GlobalParams record: neutral (reverb volume 0, delay amount 64, low cut 0,
// high cut 127, compressor off with output gain 64, reverb time 63, damping 64)
// changed by the given values.
GlobalParams globals_build(std::initializer_list<NamedValue> values = {});
