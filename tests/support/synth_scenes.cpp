/*
 * Builds the two benchmark sounds as PatchDescs on top of patch_desc's neutral defaults, adding
 * modulation entries through patch_mod. The variant number switches a few parameters, so that
 * consecutive variants give differing patches. Any unknown name or out-of-range value is refused
 * by the builders rather than ignored.
 */
#include "tests/support/synth_scenes.h"

// Three oscillators, a state-variable low-pass into a ladder low-pass (serial),
// voice distortion, both LFOs and envelope 2 modulating; channel distortion,
// chorus and compressor on; reverb and delay sends.
PatchDesc stress_patch(int variant) {
    // Only the compressor depends on variant: even variants give comp.mode 1 with comp.stereo 0,
    // and odd ones give comp.mode 2 with comp.stereo 1. A negative variant gives a negative
    // remainder, so variant -1 yields comp.stereo -1, which the byte check refuses.
    PatchDesc p = patch_desc({{"osc1.mode", 1},
                              {"osc1.volume", 90},
                              {"osc2.mode", 2},
                              {"osc2.volume", 70},
                              {"osc2.detune", 70},
                              {"osc3.mode", 4},
                              {"osc3.volume", 30},
                              {"filter1.mode", 1},
                              {"filter1.cutoff", 90},
                              {"filter1.resonance", 50},
                              {"filter2.mode", 6},
                              {"filter2.cutoff", 100},
                              {"filter2.resonance", 40},
                              {"routing", 1},
                              {"dist.mode", 1},
                              {"dist.gain", 40},
                              {"env1.attack", 20},
                              {"env1.sustain", 110},
                              {"env2.attack", 40},
                              {"env2.volume", 80},
                              {"lfo1.shape", 3},
                              {"lfo1.amplitude", 40},
                              {"lfo2.shape", 1},
                              {"lfo2.amplitude", 20},
                              {"channel_dist.mode", 1},
                              {"channel_dist.gain", 36},
                              {"channel_dist.a", 100},
                              {"chorus.amount", 90},
                              {"chorus.feedback", 80},
                              {"chorus.left", 20},
                              {"chorus.right", 24},
                              {"chorus.depth", 30},
                              {"chorus.rate", 50},
                              {"comp.mode", 1 + variant % 2},
                              {"comp.stereo", variant % 2},
                              {"comp.lookahead", 10},
                              {"comp.threshold", 50},
                              {"comp.ratio", 80},
                              {"comp.attack", 20},
                              {"comp.release", 60},
                              {"reverb_send", 60},
                              {"delay_send", 40},
                              {"volume", 40},
                              {"polyphony", 4}});
    // Modulation entries are appended after the parameters, in this order. patch_mod resolves each
    // name, so a misspelt source or destination refuses the fixture.
    patch_mod(p, "velocity", 100, "env1.volume");
    patch_mod(p, "env2", 90, "filter1.cutoff");
    patch_mod(p, "lfo1", 80, "osc2.colour");
    patch_mod(p, "lfo2", 70, "pan");
    patch_mod(p, "cc7", 127, "volume");
    return p;
}

// Two oscillators and one low-pass; chorus on every other channel, no
// compressors or distortion; a reverb send.
PatchDesc typical_patch(int variant) {
    // osc1.mode cycles 1, 2, 3 with variant; for example, variant 4 gives 1 + 1 = 2. chorus.amount
    // is 80 for odd variants and 64, the neutral default, for even ones.
    PatchDesc p = patch_desc({{"osc1.mode", 1 + variant % 3},
                              {"osc1.volume", 100},
                              {"osc2.mode", 3},
                              {"osc2.volume", 60},
                              {"osc2.transpose", 76},
                              {"filter1.mode", 1},
                              {"filter1.cutoff", 80},
                              {"env1.attack", 10},
                              {"env1.sustain", 100},
                              {"env2.volume", 60},
                              {"chorus.amount", variant % 2 ? 80 : 64},
                              {"chorus.depth", 20},
                              {"reverb_send", 50},
                              {"polyphony", 4}});
    // These are the same velocity, envelope 2 and cc7 entries as the stress patch, with a smaller
    // envelope 2 amount and no LFO entries.
    patch_mod(p, "velocity", 100, "env1.volume");
    patch_mod(p, "env2", 80, "filter1.cutoff");
    patch_mod(p, "cc7", 127, "volume");
    return p;
}
