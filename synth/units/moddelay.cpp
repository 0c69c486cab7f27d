#include "synth/units/moddelay.h"

#include <cstdlib>
#include <cstring>

#include "synth/units/numeric.h"

void moddelay_setup(ModDelay& md, const float* params) {
    md.wet = (params[0] - 64.0f) / 64.0f;
    md.dry = 1.0f - std::abs(md.wet);
    md.feedback = (params[1] - 64.0f) / 64.0f;
    // Samples per parameter step: 8 for the channel lines, 248 for the master.
    const float per_step = static_cast<float>((md.mask - 1023) / 128);
    md.delay_left = nearest(params[2] * per_step);
    md.delay_right = nearest(params[3] * per_step);
    // About 0.0198 Hz at 0, 0.633 Hz at 64, 20.27 Hz at 128 (at 44100 Hz).
    md.mod_step = static_cast<uint32_t>(
        nearest(synth_exp2_memo(md.rate_memo, 10.0f * (params[4] / 128.0f - 1.0f)) * 1973915.5f *
                rate_scale));
    md.depth = nearest(params[5] / 128.0f * 1023.0f);
    md.phase_offset =
        2u * static_cast<uint32_t>(nearest((params[6] - 64.0f) / 128.0f * 2147483648.0f));
}

void moddelay_init(ModDelay& md) {
    md.write_pos = 0;
    md.mod_phase = 0;
    md.rate_memo = Exp2Memo{};
    const size_t bytes = static_cast<size_t>(md.mask + 1) * sizeof(float);
    std::memset(md.line_left, 0, bytes);
    std::memset(md.line_right, 0, bytes);
}

namespace {

// Triangle over one cycle: rises from 0 to 2^32 - 1 over the first half, falls
// back over the second.
inline uint32_t tri(uint32_t q) {
    const uint32_t q2 = q << 1;
    return q >= 0x80000000u ? ~q2 : q2;
}

// Reads one side's delayed value. base is the write position minus the base
// delay; the modulator adds a whole and a fractional part of depth samples.
inline float read_line(const float* line, int32_t mask, int32_t base, uint32_t modulator,
                       int32_t depth) {
    const uint64_t product = static_cast<uint64_t>(modulator) * static_cast<uint32_t>(depth);
    const int32_t whole = static_cast<int32_t>(product >> 32);
    const float fraction = phase_frac(static_cast<uint32_t>(product));
    const int32_t ri = (base - whole) & mask;
    const float a = line[ri];
    return a + (1.0f - fraction) * (line[(ri + 1) & mask] - a);
}

// One frame through both sides; each side reads before it writes.
inline void core(ModDelay& md, float in_left, float in_right, float dry, float& out_left,
                 float& out_right) {
    const int32_t w = md.write_pos;
    const float right = read_line(md.line_right, md.mask, w - md.delay_right - 1,
                                  tri(md.mod_phase + md.phase_offset), md.depth);
    out_right = dry * in_right + md.wet * right;
    md.line_right[w] = in_right + md.feedback * right;

    const float left =
        read_line(md.line_left, md.mask, w - md.delay_left, tri(md.mod_phase), md.depth);
    out_left = dry * in_left + md.wet * left;
    md.line_left[w] = in_left + md.feedback * left;

    md.mod_phase += md.mod_step;
    md.write_pos = (w + 1) & md.mask;
}

}  // namespace

// The render loops work on a local copy so that the lines' stores cannot
// alias the coefficients and the copy's fields stay in registers.
void moddelay_render_channel(ModDelay& md, float* buffer, int n) {
    if (md.wet == 0.0f) return;
    ModDelay local = md;
    for (int i = 0; i < n; ++i) {
        float* frame = buffer + 2 * i;
        core(local, frame[0] + denormal_offset, frame[1] + denormal_offset, local.dry, frame[0],
             frame[1]);
    }
    md.mod_phase = local.mod_phase;
    md.write_pos = local.write_pos;
}

void moddelay_render_master(ModDelay& md, const float* delay_bus, float* mix, int n) {
    if (md.wet == 0.0f) return;
    ModDelay local = md;
    for (int i = 0; i < n; ++i) {
        const float x = delay_bus[i] + denormal_offset;
        float out_left, out_right;
        core(local, x, x, 0.0f, out_left, out_right);
        mix[2 * i] += out_left;
        mix[2 * i + 1] += out_right;
    }
    md.mod_phase = local.mod_phase;
    md.write_pos = local.write_pos;
}
