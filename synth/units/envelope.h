// Block-rate ADSR envelope with a sloped sustain. Levels run 0..128; times
// are counted in engine blocks (about 2.9 ms each at every supported rate).
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"

enum EnvState : int32_t {
    env_off = 0,
    env_attack = 1,
    env_decay = 2,
    env_sustain = 3,
    env_release = 4,
};

// Below this level a falling envelope counts as finished: 2^-13.
constexpr float ENV_END_LEVEL = 0.0001220703125f;

struct Envelope {
    float output;          // level * gain, the modulation source (0..128)
    int32_t state;         // EnvState
    float level;           // 0..128
    float attack_step;     // added per block in attack
    float decay_factor;    // multiplier per block in decay
    float sustain_level;   // level where decay ends (0..128)
    float sustain_factor;  // multiplier per block in sustain: above 1 rises, below 1 fades
    float release_factor;  // multiplier per block in release
    float gain;            // volume / 128
    Exp2Memo memo[4];      // of the attack, decay, sustain and release
};

// params: attack, decay, sustain level, sustain rate, release, volume as
// floats 0..128. Attack 0 reaches the top in one block, 64 in 64 blocks,
// 127 in about 3840; decay and release 0 drop at once; sustain rate 64 holds.
void env_setup(Envelope& env, const float* params);

// One block of the state machine; gate is non-zero while the key is held.
void env_tick(Envelope& env, int32_t gate);

// State off; the level is cleared by the next tick without a gate.
void env_reset(Envelope& env);
