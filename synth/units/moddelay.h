// Stereo modulated delay: two delay lines whose read positions a triangle
// modulator sweeps, with feedback and interpolated reads. Serves as each
// channel's chorus/flanger (2048-sample lines, in place) and as the master
// delay (32768-sample lines, mono send in, wet signal added to the mix).
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

// Line lengths per side, in samples; the owner provides the lines.
constexpr int32_t MODDELAY_CHANNEL_LENGTH = 2048;
constexpr int32_t MODDELAY_MASTER_LENGTH = 32768;

// The parameters of a chorus or delay, floats 0..128 after modulation.
struct ModDelayParams {
    float amount;
    float feedback;
    float left;
    float right;
    float rate;
    float depth;
    float phase;
};

inline constexpr ParamField MODDELAY_PARAM_FIELDS[] = {
    {"amount", PARAM_INDEX(ModDelayParams, amount), 127, false,
     "wet (v - 64)/64, dry 1 - abs(wet); 64 dry only"},
    {"feedback", PARAM_INDEX(ModDelayParams, feedback), 127, false, "(v - 64)/64"},
    {"left", PARAM_INDEX(ModDelayParams, left), 127, false,
     "left delay, 8 (channel) or 248 (master) samples a step"},
    {"right", PARAM_INDEX(ModDelayParams, right), 127, false, "right delay, as left"},
    {"rate", PARAM_INDEX(ModDelayParams, rate), 127, false,
     "sweep rate: 0.0198 Hz at 0, 0.633 Hz at 64, 20.27 Hz at 128"},
    {"depth", PARAM_INDEX(ModDelayParams, depth), 127, false, "sweep depth, up to 1023 samples"},
    {"phase", PARAM_INDEX(ModDelayParams, phase), 127, false,
     "right sweep's phase offset (v - 64)/128 cycle"},
};
static_assert(param_fields_cover(MODDELAY_PARAM_FIELDS, sizeof(ModDelayParams)));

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

// Lengths scale to 0..1016 samples (channel) or 0..31496 (master); delays do
// not follow the sample rate, the modulation rate does.
void moddelay_setup(ModDelay& md, const ModDelayParams& params, const SynthRate& rate);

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
