// Stereo modulated delay: two delay lines whose read positions a triangle
// modulator sweeps, with feedback and interpolated reads. Serves as each
// channel's chorus/flanger (2048-sample lines, in place) and as the master
// delay (32768-sample lines, mono send in, wet signal added to the mix).
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"

// Line lengths per side, in samples; the owner provides the lines.
constexpr int32_t MODDELAY_CHANNEL_LENGTH = 2048;
constexpr int32_t MODDELAY_MASTER_LENGTH = 32768;

struct ModDelay {
    float* line_left;    // mask + 1 floats, owned by the engine
    float* line_right;   // mask + 1 floats, owned by the engine
    int32_t mask;        // line length - 1: 2047 (channel) or 32767 (master)
    int32_t write_pos;   // 0..mask
    int32_t delay_left;  // base delays in samples
    int32_t delay_right;
    uint32_t mod_phase;     // modulator phase, one cycle = 2^32
    uint32_t mod_step;      // per sample
    uint32_t phase_offset;  // right side's modulator phase offset
    int32_t depth;          // modulation depth in samples, 0..1023
    float feedback;         // -1 .. 1
    float dry;              // 1 - |wet|
    float wet;              // -1 .. 1; negative inverts the delayed signal
    Exp2Memo rate_memo;     // of the modulation rate
};

// params: amount, feedback, length left, length right, rate, depth, phase as
// floats 0..128. Lengths scale to 0..1016 samples (channel) or 0..31496
// (master); delays do not follow the sample rate, the modulation rate does.
void moddelay_setup(ModDelay& md, const float* params);

// Requires line_left, line_right and mask set: clears both lines, position and
// modulator phase.
void moddelay_init(ModDelay& md);

// n interleaved stereo frames in place. Amount 64 (wet exactly 0) does nothing
// and leaves the lines, phase and position where they are.
void moddelay_render_channel(ModDelay& md, float* buffer, int n);

// The same, bit for bit, four frames at a time wherever the delay (base plus
// modulation) keeps every read of the four ahead of their writes.
void moddelay_render_channel_fast(ModDelay& md, float* buffer, int n);

// Feeds n mono values of the delay bus and adds the wet signal to n
// interleaved stereo frames of the mix. Amount 64 adds nothing.
void moddelay_render_master(ModDelay& md, const float* delay_bus, float* mix, int n);
