// Names of the patch parameters, global parameters and modulation sources, the
// one vocabulary the song source, its decompiler and the tests use.
//
//   patch bytes 0..58 (voice):
//     pan, transpose, oscN.{mode,ring,transpose,detune,colour,volume} (N = 1..3),
//     filterN.{mode,cutoff,resonance} (N = 1, 2), routing, balance, dist.{mode,gain,a,b},
//     envN.{attack,decay,sustain,sustain_rate,release,volume},
//     lfoN.{shape,key_sync,one_shot,rate,phase,polarity,amplitude}, note_start
//   patch bytes 59..87 (channel):
//     volume, aux_a_receive, aux_b_receive, aux_a_send, aux_b_send, reverb_send, delay_send,
//     fx_order, boost, channel_dist.{mode,gain,a,b},
//     chorus.{amount,feedback,left,right,rate,depth,phase},
//     comp.{mode,stereo,auto_gain,lookahead,threshold,ratio,attack,release,gain}
//   global bytes 0..21:
//     reverb.{time,damping,low_cut,volume}, delay.{amount,feedback,left,right,rate,depth,phase},
//     low_cut, high_cut, comp.{mode,stereo,auto_gain,lookahead,threshold,ratio,attack,release,gain}
//   modulation sources 0..12: velocity, cc1..cc7, env1, env2, lfo1, lfo2, key
#pragma once

#include <cstdint>
#include <string_view>

constexpr std::uint32_t PATCH_PARAM_NAMES = 88;   // patch bytes 0..87
constexpr std::uint32_t GLOBAL_PARAM_NAMES = 22;  // global bytes 0..21
constexpr std::uint32_t MOD_SOURCE_NAMES = 13;    // sources 0..12

// The name of a patch byte 0..87, a global byte 0..21 or a modulation source
// 0..12; null for any other index.
const char* patch_param_name(std::uint32_t index);
const char* global_param_name(std::uint32_t index);
const char* mod_source_name(std::uint32_t source);

// The index of a name; false when the name is not in the table.
bool patch_param_find(std::string_view name, std::uint32_t* index);
bool global_param_find(std::string_view name, std::uint32_t* index);
bool mod_source_find(std::string_view name, std::uint32_t* source);
