// Builds patch maps and global parameter records from named parameters, so that
// tests and benchmarks can describe sounds readably.
//
// Names (values 0..127 as stored in the record):
//   voice:   pan, transpose, oscN.{mode,ring,transpose,detune,colour,volume} (N = 1..3),
//            filterN.{mode,cutoff,resonance} (N = 1, 2), routing, balance,
//            dist.{mode,gain,a,b}, envN.{attack,decay,sustain,sustain_rate,release,volume},
//            lfoN.{shape,key_sync,one_shot,rate,phase,polarity,amplitude}, key_sync
//   channel: volume, aux_a_receive, aux_b_receive, aux_a_send, aux_b_send, reverb_send,
//            delay_send, fx_order, boost, channel.dist.{mode,gain,a,b},
//            chorus.{amount,feedback,left,right,rate,depth,phase},
//            comp.{mode,stereo,auto_gain,lookahead,threshold,ratio,attack,release,gain}
//   patch:   polyphony
//   globals: reverb.{time,damping,low_cut,volume},
//            delay.{amount,feedback,left,right,rate,depth,phase}, low_cut, high_cut,
//            comp.{mode,stereo,auto_gain,lookahead,threshold,ratio,attack,release,gain}
//   modulation sources: velocity, cc1..cc7, env1, env2, lfo1, lfo2, key
//
// Unknown names and values outside 0..255 throw std::invalid_argument.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "synth/patch.h"

struct NamedValue {
    const char* name;
    int value;
};

struct PatchSpec {
    std::uint8_t params[kModDestinationEnd];  // voice bytes 0..58, channel bytes 59..87
    std::uint8_t polyphony;
    std::vector<ModEntry> mods;
};

// A neutral patch changed by the given values. The defaults: every unit off or
// centred (pan 64, transposes and detunes 64, colours 64, balance 64, oscillators
// and filters off, distortions off with gain 32, chorus amount 64, compressor
// off), envelope 1 as an organ gate (attack 0, decay 0, sustain 127, sustain rate
// 64, release 0, volume 127), envelope 2 the same with volume 0, LFOs silent
// (amplitude 0), channel volume 127 with no sends, polyphony 16, no modulation.
PatchSpec patch_spec(std::initializer_list<NamedValue> values = {});

void patch_set(PatchSpec& spec, const char* name, int value);

// Appends a modulation entry by names (source, destination parameter).
void patch_mod(PatchSpec& spec, const char* source, int amount, const char* destination);

// Appends a modulation entry from raw bytes (for out-of-range sources and
// destinations).
void patch_mod_raw(PatchSpec& spec, int source, int amount, int destination);

// Index of a patch parameter name: 0..58 voice, 59..87 channel.
std::uint32_t patch_param_index(const char* name);

// A patch map with one patch per program, in order.
std::vector<std::uint8_t> patch_map_build(const std::vector<PatchSpec>& patches);

// A GlobalParams record: neutral (reverb volume 0, delay amount 64, low cut 0,
// high cut 127, compressor off with output gain 64, reverb time 63, damping 64)
// changed by the given values.
GlobalParams globals_build(std::initializer_list<NamedValue> values = {});
