// Block-rate ADSR envelope with a sloped sustain. Levels run 0..128; times
// are counted in engine blocks (about 2.9 ms each at every supported rate).
#pragma once

#include <cstdint>

#include "synth/units/numeric.h"
#include "synth/units/param_field.h"

enum EnvState : int32_t {
    env_off = 0,
    env_attack = 1,
    env_decay = 2,
    env_sustain = 3,
    env_release = 4,
};

// Below this level a falling envelope counts as finished: 2^-13.
constexpr float ENV_END_LEVEL = 0.0001220703125f;

// The envelope's parameters, floats 0..128 after modulation.
struct EnvParams {
    float attack;
    float decay;
    float sustain;
    float sustain_rate;
    float release;
    float volume;
};

inline constexpr ParamField ENV_PARAM_FIELDS[] = {
    {"attack", PARAM_INDEX(EnvParams, attack), 127, false,
     "0 reaches the top in one block, 64 in 64 blocks, 127 in about 3840"},
    {"decay", PARAM_INDEX(EnvParams, decay), 127, false, "fall to the sustain level; 0 at once"},
    {"sustain", PARAM_INDEX(EnvParams, sustain), 127, false, "level where the decay ends"},
    {"sustain_rate", PARAM_INDEX(EnvParams, sustain_rate), 127, false,
     "64 holds the level; above rises, below fades"},
    {"release", PARAM_INDEX(EnvParams, release), 127, false, "fall after the note off; 0 at once"},
    {"volume", PARAM_INDEX(EnvParams, volume), 127, false, "output scale v/128"},
};
static_assert(param_fields_cover(ENV_PARAM_FIELDS, sizeof(EnvParams)));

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

// Attack 0 reaches the top in one block, 64 in 64 blocks, 127 in about
// 3840; decay and release 0 drop at once; sustain rate 64 holds.
void env_setup(Envelope& env, const EnvParams& params);

// One block of the state machine; gate is non-zero while the key is held.
void env_tick(Envelope& env, int32_t gate);

// State off; the level is cleared by the next tick without a gate.
void env_reset(Envelope& env);
