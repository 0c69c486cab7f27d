/*
 * Runs a block-rate LFO on a 32-bit phase that wraps once per cycle. lfo_setup turns the
 * parameters into integer flags, a phase step, a signed scale and an offset. lfo_tick then reads
 * the shape at the current phase and advances it. lfo_reset and lfo_note_on move the phase and the
 * sample-and-hold state, and the shared LfoSeeds supplies either the pinned seed or a clock-based
 * one.
 */
#include "synth/units/lfo.h"

#include <chrono>

#include "synth/units/numeric.h"

namespace {

// The clock's low bits, spread by a per-call count so that resets within the
// clock's resolution still differ.
uint32_t varying_seed(LfoSeeds& seeds) {
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const uint32_t count = seeds.count++;
    return static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32) ^
           (count * 0x9E3779B9u);
}

float shape_value(Lfo& lfo) {
    const uint32_t phase = lfo.phase;
    // Masking keeps any shape value in 0..7, even INT32_MIN from nearest, which falls to saw.
    switch (lfo.shape & 7) {
        case lfo_triangle: {
            uint32_t q = phase * 2u;
            // Doubling turns each half cycle into a full ramp, and inverting makes the second half
            // fall: phase 0xC0000000 doubles to 0x80000000 and inverts to 0x7FFFFFFF, about 0.5.
            if (phase >= 0x80000000u) q = ~q;
            return phase_frac(q);
        }
        case lfo_pulse:
            return phase < 0x80000000u ? 0.0f : phase_frac(0xFFFFFFFFu);
        case lfo_sine:
            return 0.5f + 0.5f * fast_sin(SYNTH_TWO_PI * phase_frac(phase));
        case lfo_sample_hold:
            // A new value is drawn only when the phase has moved below the last tick's phase.
            if (phase < lfo.last_phase) lfo.seed = random_next(lfo.seed);  // wrapped
            lfo.last_phase = phase;
            return phase_frac(lfo.seed);
        default:  // saw, and the unused shapes 5..7
            return phase_frac(phase);
    }
}

}  // namespace

void lfo_setup(Lfo& lfo, const LfoParams& params) {
    lfo.shape = nearest(params.shape);
    lfo.key_sync = nearest(params.key_sync);
    lfo.one_shot = nearest(params.one_shot);
    const float rate = synth_exp2_memo(lfo.rate_memo, 10.0f * (params.rate / 128.0f - 1.0f));
    // Rate 64 gives 2^-5 * 2^30 = 2^25 per block, so 2^32 / 2^25 = 128 blocks per cycle.
    lfo.increment = static_cast<uint32_t>(nearest(rate * 2147483648.0f * 0.5f));
    // Phase 128 is out of range (0x80000000) and doubles to a start of 0.
    lfo.start_phase = 2u * static_cast<uint32_t>(nearest(params.phase / 128.0f * 2147483648.0f));
    const int32_t polarity = nearest(params.polarity);
    const float a = params.amplitude;
    lfo.amplitude = polarity == 1 ? -a : a;
    // With a = 100, bipolar maps the shape's 0..1 to -50..50.
    lfo.offset = polarity == 2 ? -a / 2.0f : 0.0f;
}

void lfo_tick(Lfo& lfo) {
    lfo.output = shape_value(lfo) * lfo.amplitude + lfo.offset;
    const uint32_t next = lfo.phase + lfo.increment;
    const bool wrapped = next < lfo.phase;
    // Once wrapped, a one-shot LFO is held at the phase's top, where every later step wraps again.
    lfo.phase = wrapped && lfo.one_shot != 0 ? 0xFFFFFFFFu : next;
}

void lfo_reset(Lfo& lfo, LfoSeeds& seeds) {
    lfo.phase = 0;
    lfo.last_phase = 0;
    lfo.rate_memo = Exp2Memo{};
    lfo.seed = seeds.pinned != 0 ? seeds.pinned_seed : varying_seed(seeds);
}

void lfo_note_on(Lfo& lfo) {
    if (lfo.key_sync != 0) {
        lfo.phase = lfo.start_phase;
        lfo.last_phase = 0xFFFFFFFFu;
    }
}

void lfo_pin_seed(LfoSeeds& seeds, uint32_t seed) {
    seeds.pinned_seed = seed;
    seeds.pinned = 1;
}

void lfo_unpin_seed(LfoSeeds& seeds) {
    seeds.pinned = 0;
}
