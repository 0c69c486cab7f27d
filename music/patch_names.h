// Names of the patch parameters, global parameters and modulation sources, the
// one vocabulary the song source, its decompiler and the tests use. The
// parameter names are those of the synthesizer's parameter table
// (synth/param_table.h); the modulation sources are named here:
//   velocity, cc1..cc7, env1, env2, lfo1, lfo2, key (sources 0..12)
#pragma once

#include <cstdint>
#include <string_view>

#include "synth/param_table.h"

constexpr std::uint32_t PATCH_PARAM_NAMES = PARAM_PATCH_COUNT;          // patch bytes
constexpr std::uint32_t GLOBAL_PARAM_NAMES = PATCH_GLOBAL_PARAM_COUNT;  // global bytes
constexpr std::uint32_t MOD_SOURCE_NAMES = 13;                          // sources 0..12

// The name of a patch byte, a global byte or a modulation source 0..12; null
// for any other index.
const char* patch_param_name(std::uint32_t index);
const char* global_param_name(std::uint32_t index);
const char* mod_source_name(std::uint32_t source);

// The index of a name; false when the name is not in the table.
bool patch_param_find(std::string_view name, std::uint32_t* index);
bool global_param_find(std::string_view name, std::uint32_t* index);
bool mod_source_find(std::string_view name, std::uint32_t* source);
