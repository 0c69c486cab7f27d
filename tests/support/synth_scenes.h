// The two sounds of the synthesizer's benchmark loads, shared with the tests
// that check the fast voice path on the same scenes.
#pragma once

#include "tests/support/patch_builder.h"

// The stress sound: three oscillators, a state-variable low-pass into a ladder
// (serial), voice distortion, modulated filter, colour and pan; channel
// distortion, chorus and compressor (peak or RMS by variant); reverb and delay
// sends.
PatchDesc stress_patch(int variant);

// The typical sound: two oscillators (the first's mode by variant) and one
// low-pass; chorus on every other variant; a reverb send.
PatchDesc typical_patch(int variant);
