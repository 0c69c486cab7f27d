/*
 * Renders the master reverb. reverb_setup turns the four song parameters into per-line gains and
 * filter coefficients, and it must run before any render, which reads only those stored values.
 * reverb_render and reverb_render_fast run the left side and then the right: four damped combs
 * feed two all-passes in series and a one-pole high-pass, and each side adds into its own slot of
 * every stereo frame. side_of maps each side onto the one Reverb record: its six lines are cut in
 * order out of lines, and its positions and states are slices of pos and lp. Each block loads
 * these into locals and stores them back at the end. An UnderflowWatch is made before both sides
 * and tested after them, and it clears the whole reverb once the tail's values underflow.
 */
#include "synth/units/reverb.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "synth/units/numeric.h"

namespace {

// pow bases of the gains at time 63 (t = 1): combs 1..4, all-passes 1..2.
constexpr float kBases[6] = {0.9663845897f, 0.9581863880f, 0.9537839293f,
                             0.9509331584f, 0.9942600727f, 0.9980447292f};

// One side's lines, positions and states, located in the Reverb record.
struct Side {
    // Starts of the six lines inside Reverb::lines, combs 1..4 then all-passes 1..2; line k holds
    // length[k] samples.
    float* line[6];
    int32_t length[6];
    // Six positions in Reverb::pos, four comb low-pass states in Reverb::lp, and the side's one
    // high-pass state.
    int32_t* pos;
    float* lp;
    float* hp;
};

// Lines lie back to back, and the right side begins after all left lines. For example, left comb 2
// starts at 1309 and right comb 1 at REVERB_LEFT_TOTAL, 6975. The right side also takes pos from 6
// and lp from 4.
Side side_of(Reverb& r, int right) {
    Side s;
    const int32_t* lengths = right ? reverb_right_lengths : reverb_left_lengths;
    float* line = r.lines + (right ? REVERB_LEFT_TOTAL : 0);
    for (int k = 0; k < 6; ++k) {
        s.line[k] = line;
        s.length[k] = lengths[k];
        line += lengths[k];
    }
    s.pos = r.pos + 6 * right;
    s.lp = r.lp + 4 * right;
    s.hp = right ? &r.hp_right : &r.hp_left;
    return s;
}

// Keeps a position that starts in 0..length-1 inside that range: length-1 steps to 0.
inline void advance(int32_t& pos, int32_t length) {
    if (++pos == length) pos = 0;
}

// One side of the block: combs, all-passes and high-pass, added to every
// second value of mix.
void render_side(const Reverb& r, Side s, const float* bus, float* mix, int n) {
    const float g0 = r.gain[0], g1 = r.gain[1], g2 = r.gain[2], g3 = r.gain[3];
    const float ap0 = r.gain[4], ap1 = r.gain[5];
    const float damping = r.damping, low_cut = r.low_cut, input_gain = r.input_gain;
    float lp0 = s.lp[0], lp1 = s.lp[1], lp2 = s.lp[2], lp3 = s.lp[3], hp = *s.hp;
    int32_t p[6];
    for (int k = 0; k < 6; ++k) p[k] = s.pos[k];
    // Each comb reads its oldest value, the one written length samples ago, at the same position
    // it then overwrites.
    for (int i = 0; i < n; ++i) {
        const float x = bus[i] * input_gain + denormal_offset;
        // Combs 2 and 4 subtract the input instead of adding it. With damping 1 the low-pass
        // passes line*gain ± x unchanged, and with damping 0 the state never moves.
        float w0 = lp0 + ((s.line[0][p[0]] * g0 + x) - lp0) * damping;
        lp0 = w0;
        s.line[0][p[0]] = w0;
        advance(p[0], s.length[0]);
        float w1 = lp1 + ((s.line[1][p[1]] * g1 - x) - lp1) * damping;
        lp1 = w1;
        s.line[1][p[1]] = w1;
        advance(p[1], s.length[1]);
        float w2 = lp2 + ((s.line[2][p[2]] * g2 + x) - lp2) * damping;
        lp2 = w2;
        s.line[2][p[2]] = w2;
        advance(p[2], s.length[2]);
        float w3 = lp3 + ((s.line[3][p[3]] * g3 - x) - lp3) * damping;
        lp3 = w3;
        s.line[3][p[3]] = w3;
        advance(p[3], s.length[3]);
        // This grouping of the sum is repeated exactly in render_side_fast, so both paths give the
        // same float results.
        const float sum = ((w0 + w1) + w2) + w3;

        // All-pass: it stores sum plus the delayed value times the coefficient and outputs the
        // delayed value minus the stored value times the coefficient.
        const float a = s.line[4][p[4]];
        const float u = sum + a * ap0;
        s.line[4][p[4]] = u;
        const float y0 = a - u * ap0;
        advance(p[4], s.length[4]);
        const float b = s.line[5][p[5]];
        const float v = y0 + b * ap1;
        s.line[5][p[5]] = v;
        const float y = b - v * ap1;
        advance(p[5], s.length[5]);

        // hp low-passes y, so y - hp is the high-passed output. low_cut 1 makes hp equal y and the
        // output 0, while low_cut 0 freezes hp.
        hp = hp + (y - hp) * low_cut;
        // Stride 2 writes one channel of each frame; the caller passes mix + 1 for the right side.
        mix[2 * i] += y - hp;
    }
    s.lp[0] = lp0;
    s.lp[1] = lp1;
    s.lp[2] = lp2;
    s.lp[3] = lp3;
    *s.hp = hp;
    for (int k = 0; k < 6; ++k) s.pos[k] = p[k];
}

// render_side over stretches in which no line position wraps: the same
// operations on the same values, without a wrap test per line and sample.
void render_side_fast(const Reverb& r, Side s, const float* bus, float* mix, int n) {
    const float g0 = r.gain[0], g1 = r.gain[1], g2 = r.gain[2], g3 = r.gain[3];
    const float ap0 = r.gain[4], ap1 = r.gain[5];
    const float damping = r.damping, low_cut = r.low_cut, input_gain = r.input_gain;
    float lp0 = s.lp[0], lp1 = s.lp[1], lp2 = s.lp[2], lp3 = s.lp[3], hp = *s.hp;
    int32_t p[6];
    for (int k = 0; k < 6; ++k) p[k] = s.pos[k];
    // m is the longest run in which no line reaches its end. For example, all-pass 2 at position
    // 64 of 74 limits m to 10. Positions start below their lengths, so m is at least 1 and the
    // loop ends.
    for (int i = 0; i < n;) {
        int m = n - i;
        for (int k = 0; k < 6; ++k) m = std::min(m, s.length[k] - p[k]);
        float* const c0 = s.line[0] + p[0];
        float* const c1 = s.line[1] + p[1];
        float* const c2 = s.line[2] + p[2];
        float* const c3 = s.line[3] + p[3];
        float* const a0 = s.line[4] + p[4];
        float* const a1 = s.line[5] + p[5];
        const float* in = bus + i;
        float* out = mix + 2 * i;
        for (int t = 0; t < m; ++t) {
            const float x = in[t] * input_gain + denormal_offset;
            const float w0 = lp0 + ((c0[t] * g0 + x) - lp0) * damping;
            lp0 = w0;
            c0[t] = w0;
            const float w1 = lp1 + ((c1[t] * g1 - x) - lp1) * damping;
            lp1 = w1;
            c1[t] = w1;
            const float w2 = lp2 + ((c2[t] * g2 + x) - lp2) * damping;
            lp2 = w2;
            c2[t] = w2;
            const float w3 = lp3 + ((c3[t] * g3 - x) - lp3) * damping;
            lp3 = w3;
            c3[t] = w3;
            const float sum = ((w0 + w1) + w2) + w3;

            const float a = a0[t];
            const float u = sum + a * ap0;
            a0[t] = u;
            const float y0 = a - u * ap0;
            const float b = a1[t];
            const float v = y0 + b * ap1;
            a1[t] = v;
            const float y = b - v * ap1;

            hp = hp + (y - hp) * low_cut;
            out[2 * t] += y - hp;
        }
        // Because of how m was chosen, p[k] + m never exceeds length[k], so only reaching it
        // exactly needs a wrap.
        for (int k = 0; k < 6; ++k) {
            p[k] += m;
            if (p[k] == s.length[k]) p[k] = 0;
        }
        i += m;
    }
    s.lp[0] = lp0;
    s.lp[1] = lp1;
    s.lp[2] = lp2;
    s.lp[3] = lp3;
    *s.hp = hp;
    for (int k = 0; k < 6; ++k) s.pos[k] = p[k];
}

}  // namespace

// Above 1 the comb low-pass amplifies high frequencies inside the comb's
// feedback loop, and the output high-pass overshoots. Held to 1, the value of
// parameter 128 at 44100 Hz (songs give at most 127).
float reverb_damping_coef(float damping, const SynthRate& rate) {
    // For example, damping 64 at 44100 Hz gives 0.5, and at 88200 Hz, with rate_scale 0.5, it
    // gives 0.25.
    return rate_limited(damping / 128.0f * rate.rate_scale, 1.0f);
}

float reverb_low_cut_coef(float low_cut, const SynthRate& rate) {
    const float c = low_cut / 128.0f;
    // low_cut 64 gives c = 0.5 and a coefficient of 0.0625 at 44100 Hz.
    return rate_limited((c * c) * (c * c) * rate.rate_scale, 1.0f);
}

void reverb_setup(Reverb& reverb, const ReverbParams& params, const SynthRate& rate) {
    // time 63 gives q = 1 and the base gains. time 127 gives q = 0.5 and gains of base^0.25,
    // nearer 1. time 0 gives q = 64 and exponent 4096, nearly silencing the lines.
    const float q = 64.0f / (params.time + 1.0f);
    const float t = q * q * rate.rate_scale;
    for (int k = 0; k < 6; ++k) reverb.gain[k] = synth_pow(kBases[k], t);
    reverb.damping = reverb_damping_coef(params.damping, rate);
    // The input gain does not depend on the rate.
    reverb.input_gain = params.volume / 128.0f;
    reverb.low_cut = reverb_low_cut_coef(params.low_cut, rate);
}

#if defined(FE_UNDERFLOW)
// The underflow indication is the floating-point environment's flag.
struct UnderflowWatch {
    // The flag is cleared at construction, so seen reports only underflows raised by the two
    // render_side calls that run between.
    UnderflowWatch(const Reverb&, int) { std::feclearexcept(FE_UNDERFLOW); }
    bool seen(Reverb&, int) const { return std::fetestexcept(FE_UNDERFLOW) != 0; }
};
#else
// Without floating-point flags (WebAssembly) the block's values are tested
// instead: a line value about to be read whose product with its line's gain
// falls below the normal range, or a stored value (line values from the
// saved positions on, low-pass and high-pass states) that is subnormal.
bool tiny(float v) {
    // True for nonzero values smaller in magnitude than the smallest normal float; zero itself
    // never counts.
    return v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min();
}

struct UnderflowWatch {
    // The twelve positions before the block, because rendering moves pos before seen runs.
    int32_t start[12];
    bool read_underflows = false;
    UnderflowWatch(Reverb& r, int n) {
        std::memcpy(start, r.pos, sizeof start);
        for (int right = 0; right < 2; ++right) {
            const Side s = side_of(r, right);
            for (int k = 0; k < 6; ++k) {
                int32_t p = start[6 * right + k];
                // Only the first min(n, length) reads are known before rendering, since later
                // reads would return values written in this block; the scan stops at the first
                // hit.
                for (int i = 0; i < std::min(n, s.length[k]) && !read_underflows; ++i) {
                    read_underflows = tiny(s.line[k][p] * r.gain[k]);
                    advance(p, s.length[k]);
                }
            }
        }
    }
    bool seen(Reverb& r, int n) const {
        if (read_underflows) return true;
        for (int right = 0; right < 2; ++right) {
            const Side s = side_of(r, right);
            for (int k = 0; k < 6; ++k) {
                int32_t p = start[6 * right + k];
                // Each line writes where it reads, so the block's writes also start at the saved
                // positions.
                for (int i = 0; i < std::min(n, s.length[k]); ++i) {
                    if (std::fpclassify(s.line[k][p]) == FP_SUBNORMAL) return true;
                    advance(p, s.length[k]);
                }
            }
        }
        for (const float v : r.lp) {
            if (std::fpclassify(v) == FP_SUBNORMAL) return true;
        }
        return std::fpclassify(r.hp_left) == FP_SUBNORMAL ||
               std::fpclassify(r.hp_right) == FP_SUBNORMAL;
    }
};
#endif

void reverb_render(Reverb& reverb, const float* bus, float* mix, int n) {
    // The watch must be built before rendering, to capture the flag state or the saved positions.
    const UnderflowWatch watch(reverb, n);
    render_side(reverb, side_of(reverb, 0), bus, mix, n);
    render_side(reverb, side_of(reverb, 1), bus, mix + 1, n);
    // The block's output is already in mix when the reverb is cleared.
    if (watch.seen(reverb, n)) reverb_clear(reverb);
}

void reverb_render_fast(Reverb& reverb, const float* bus, float* mix, int n) {
    const UnderflowWatch watch(reverb, n);
    render_side_fast(reverb, side_of(reverb, 0), bus, mix, n);
    render_side_fast(reverb, side_of(reverb, 1), bus, mix + 1, n);
    if (watch.seen(reverb, n)) reverb_clear(reverb);
}

void reverb_clear(Reverb& reverb) {
    // Gains and coefficients are kept, so rendering can resume without reverb_setup.
    std::memset(reverb.pos, 0, sizeof reverb.pos);
    std::memset(reverb.lp, 0, sizeof reverb.lp);
    reverb.hp_left = reverb.hp_right = 0.0f;
    std::memset(reverb.lines, 0, sizeof reverb.lines);
}
