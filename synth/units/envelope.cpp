/*
 * Block-rate ADSR state machine with a sloped sustain. env_setup turns the 0..128 parameters into
 * a per-block attack step and per-block decay, sustain and release multipliers. env_tick advances
 * one block and sets output to level times gain. On a gate change, each step function switches
 * state and runs the new state's step at once, so a note off or retrigger acts in the same block.
 */
#include "synth/units/envelope.h"

#include "synth/units/numeric.h"

namespace {

constexpr float top_level = 128.0f;

// 1 - 2^(-11 v / 128): 0 at v = 0 (immediate), 1 - 2^-11 at 128.
float falling_factor(float v, Exp2Memo& memo) {
    return 1.0f - synth_exp2_memo(memo, 11.0f * ((1.0f - v / 128.0f) - 1.0f));
}

// Declared ahead because attack, decay and sustain fall into release when the gate drops, and
// release falls back into attack on a new gate.
void release_step(Envelope& env, int32_t gate);

void attack_step(Envelope& env, int32_t gate) {
    if (!gate) {
        env.state = env_release;
        release_step(env, gate);
        return;
    }
    env.level += env.attack_step;
    if (env.level >= top_level) {
        env.level = top_level;
        env.state = env_decay;
    }
}

void decay_step(Envelope& env, int32_t gate) {
    if (!gate) {
        env.state = env_release;
        release_step(env, gate);
        return;
    }
    // Decay 0 gives factor 0, so the level hits 0 and the first test jumps it to the sustain
    // level. The end test applies only when the sustain level is below ENV_END_LEVEL.
    env.level *= env.decay_factor;
    if (env.level <= env.sustain_level) {
        env.level = env.sustain_level;
        env.state = env_sustain;
    } else if (env.level <= ENV_END_LEVEL) {
        env.level = 0.0f;
        env.state = env_off;
    }
}

void sustain_step(Envelope& env, int32_t gate) {
    if (!gate) {
        env.state = env_release;
        release_step(env, gate);
        return;
    }
    env.level *= env.sustain_factor;
    if (env.level <= ENV_END_LEVEL) {
        env.level = 0.0f;
        env.state = env_off;
    } else if (env.level >= top_level) {
        env.level = top_level;
    }
}

void release_step(Envelope& env, int32_t gate) {
    if (gate) {  // a new note on the same voice: attack from the current level
        env.state = env_attack;
        attack_step(env, gate);
        return;
    }
    env.level *= env.release_factor;
    if (env.level <= ENV_END_LEVEL) {
        env.level = 0.0f;
        env.state = env_off;
    }
}

}  // namespace

void env_setup(Envelope& env, const EnvParams& params) {
    env.attack_step = synth_exp2_memo(env.memo[0], 7.0f - 0.09375f * params.attack);
    env.decay_factor = falling_factor(params.decay, env.memo[1]);
    env.sustain_level = params.sustain;
    env.sustain_factor =
        synth_exp2_memo(env.memo[2], (params.sustain_rate - 64.0f) * 0.0019374999683f);
    env.release_factor = falling_factor(params.release, env.memo[3]);
    env.gain = params.volume / 128.0f;
}

void env_tick(Envelope& env, int32_t gate) {
    switch (env.state) {
        case env_off:
            if (gate) {
                env.state = env_attack;
                attack_step(env, gate);
            } else {
                // This clears the level that env_reset leaves behind.
                env.level = 0.0f;
            }
            break;
        case env_attack:
            attack_step(env, gate);
            break;
        case env_decay:
            decay_step(env, gate);
            break;
        case env_sustain:
            sustain_step(env, gate);
            break;
        default:
            release_step(env, gate);
            break;
    }
    env.output = env.level * env.gain;
}

void env_reset(Envelope& env) {
    env.state = env_off;
    for (Exp2Memo& memo : env.memo) memo = Exp2Memo{};
}
