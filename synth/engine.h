// Engine internals shared by the instance, block rendering and command
// processing sources.
#pragma once

#include "synth/synth.h"

// Rebuilds the VoiceParams of an owned voice from its channel's patch through
// the modulation matrix (sources: the voice itself and its channel's
// controllers) and sets up the voice's units. False when the channel's program
// has no patch (the parameters are then left as they were).
bool voice_update(Synth& synth, int voice);

// Rebuilds a channel's ChannelParams, with the voice-dependent sources read
// from the channel's newest voice, and sets up the strip. A program without a
// patch leaves the channel as it was.
void channel_update(Synth& synth, int channel);

// synth_render with every voice rendered alone through voice_render, one
// filter after another: the plain reference the fast voice path must equal
// bit for bit (tests and benchmarks compare the two).
void synth_render_plain(Synth* synth, float* out, std::uint32_t frames, float* out_right, bool add);

// Makes every synth_render of this instance take the plain path (as
// synth_render_plain) while set: for benchmarks and tests that compare the two
// paths through a client such as the song player. synth_init clears it; a
// reset command keeps it.
void synth_set_plain(Synth* synth, bool plain);
