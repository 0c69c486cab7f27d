// Channel strip: the stereo effect chain that processes the sum of a channel's
// voices once per block, its sends to the reverb, delay and aux buses, and its
// share of the master mix; with the strip's own low-shelf bass boost.
#pragma once

#include <cstdint>

#include "synth/units/compressor.h"
#include "synth/units/dc_filter.h"
#include "synth/units/distortion.h"
#include "synth/units/moddelay.h"

// Low-shelf biquad at 150 Hz, slope 1: 0 dB at boost 0 up to 11.95 dB at 127.
struct BassBoost {
    int32_t enabled;
    float a1, a2, b0, b1, b2;  // divided by a0
    float x1L, x1R, x2L, x2R;  // input history (with the denormal offset)
    float y1L, y1R, y2L, y2R;  // output history
};

// A channel's parameters (patch bytes 59..87), floats 0..128 after modulation.
struct ChannelParams {
    float volume;
    float aux_a_receive;
    float aux_b_receive;
    float aux_a_send;
    float aux_b_send;
    float reverb_send;
    float delay_send;
    float fx_order;
    float boost;
    DistParams dist;
    ModDelayParams chorus;
    CompParams comp;
};

// The strip's own parameters; its units' groups follow in the engine's table.
inline constexpr ParamField CHANNEL_PARAM_FIELDS[] = {
    {"volume", PARAM_INDEX(ChannelParams, volume), 127, false, "into the mix: 0.6 v/128"},
    {"aux_a_receive", PARAM_INDEX(ChannelParams, aux_a_receive), 127, false,
     "aux bus A into the strip: v/128"},
    {"aux_b_receive", PARAM_INDEX(ChannelParams, aux_b_receive), 127, false,
     "aux bus B into the strip: v/128"},
    {"aux_a_send", PARAM_INDEX(ChannelParams, aux_a_send), 127, false, "to aux bus A: 0.6 v/128"},
    {"aux_b_send", PARAM_INDEX(ChannelParams, aux_b_send), 127, false, "to aux bus B: 0.6 v/128"},
    {"reverb_send", PARAM_INDEX(ChannelParams, reverb_send), 127, false,
     "to the reverb: 0.6 v/128 times the volume"},
    {"delay_send", PARAM_INDEX(ChannelParams, delay_send), 127, false,
     "to the master delay: 0.6 v/128 times the volume"},
    {"fx_order", PARAM_INDEX(ChannelParams, fx_order), 1, true,
     "0 distortion before chorus, otherwise chorus first"},
    {"boost", PARAM_INDEX(ChannelParams, boost), 127, false,
     "150 Hz low shelf: 0 off, up to 11.95 dB at 127"},
};

struct Channel {
    float volume;                        // into the master mix: 0.6 · p/128
    float reverb_send;                   // into reverb_bus: 0.6 · p/128 · volume
    float delay_send;                    // into delay_bus: 0.6 · p/128 · volume
    float aux_a_send, aux_b_send;        // 0.6 · p/128, not following volume
    float aux_a_receive, aux_b_receive;  // p/128, into the strip's input
    int32_t fx_order;                    // 0: distortion before chorus; otherwise chorus first
    DcFilter dc_in;                      // stereo
    BassBoost boost;
    Distortion dist;   // stereo use
    DcFilter dc_post;  // stereo, after the distortion
    ModDelay chorus;   // 2048-sample lines
    Compressor comp;
};

// The block buses a strip reads and adds to (one block each, cleared by the
// engine at every block) and a scratch area of two floats per frame for the
// compressor's levels.
struct ChannelBuses {
    float* mix;     // interleaved stereo master mix
    float* reverb;  // mono
    float* delay;   // mono
    float* aux_a;   // interleaved stereo
    float* aux_b;   // interleaved stereo
    float* levels;  // compressor scratch
};

// Run every block.
void channel_setup(Channel& channel, const ChannelParams& params, const SynthRate& rate);

// Processes n interleaved stereo frames of the channel's buffer in place and
// adds the result to the buses.
void channel_render(Channel& channel, float* buffer, int n, const ChannelBuses& buses,
                    const SynthRate& rate);

// Strips of count channels (each on its own buffer) at once, bit for bit
// channel_render on each in the given order: their DC filters run side by
// side and the units' vectorised forms serve. Only the first channel may
// receive from the aux buses (the others' strips must not depend on the sends
// of the channels before them in the group).
constexpr int CHANNEL_GROUP_MAX = 16;
void channel_render_group(Channel* const* channels, float* const* buffers, int count, int n,
                          const ChannelBuses& buses, const SynthRate& rate);

// Resets the distortion, chorus, compressor and DC filters. The chorus lines
// and mask must already be set.
void channel_init(Channel& channel);

// amount: the boost parameter (0..128); 0 disables the boost and keeps the old
// coefficients and history.
void boost_setup(BassBoost& boost, float amount, const SynthRate& rate);
void boost_render(BassBoost& boost, float* buffer, int n);
