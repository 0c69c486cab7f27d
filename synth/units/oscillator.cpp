#include "synth/units/oscillator.h"

#include <cmath>
#include <cstring>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

namespace {

constexpr uint32_t noise_seeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};
constexpr float one_twelfth = 0.0833333358f;  // 1/12 in single precision
constexpr float aux_scale = 0.6000000238f;

// How a waveform sample meets the buffer value.
struct Add {
    [[maybe_unused]] static constexpr bool multiplies = false;
    static float apply(float in, float s) { return in + s; }
};
struct Replace {
    [[maybe_unused]] static constexpr bool multiplies = false;
    static float apply(float, float s) { return s; }
};
struct Multiply {
    [[maybe_unused]] static constexpr bool multiplies = true;
    static float apply(float in, float s) { return in * s; }
};

// Flags of one step: the previous phase below the break, the step wrapped
// past 2^32, the current phase below the break (bits 2, 1, 0).
inline int step_flags(uint32_t phase, uint32_t inc, uint32_t brk) {
    const uint32_t prev = phase - inc;
    return (prev < brk ? 4 : 0) | (phase < inc ? 2 : 0) | (phase < brk ? 1 : 0);
}

// Mean of the rising/falling waveform (-g at 0, +g at c, -g at 1) over the
// last step of length d ending at fraction p. A step shorter than the
// fraction resolution (d = 0) takes the waveform's value at p.
inline float tri_saw_mean(int flags, float p, float c, float d, float g, float a, float b) {
    const float x = p - c;
    if (d == 0.0f) return g + 2.0f * (flags & 1 ? a : b) * x;
    switch (flags) {
        case 0:  // on the falling part
        case 6:
            return g + b * (2.0f * x - d);
        case 5:  // on the rising part
        case 1:
            return g + a * (2.0f * x - d);
        case 4:  // crossed the peak
            return g + (b * x * x - a * (x - d) * (x - d)) / d;
        case 3:  // wrapped from the falling into the rising part
            return g - (b * (1.0f + x - d) * (1.0f + x - d) - a * x * x + g) / d;
        case 2:  // wrapped, falling on both ends
            return g - ((1.0f - d) * (2.0f * x + 1.0f - d) * b + g) / d;
        default:  // 7: wrapped, rising on both ends
            return g - ((1.0f - d) * (2.0f * x + 1.0f - d) * a + g) / d;
    }
}

// Mean of the pulse (+g below c, -g from c to 1) over the last step.
inline float pulse_mean(int flags, float p, float c, float d, float g) {
    if (d == 0.0f) return flags & 1 ? g : -g;
    switch (flags) {
        case 0:
        case 6:
            return -g;
        case 5:
        case 1:
            return g;
        case 4:  // fell at c
            return g + 2.0f * g * (c - p) / d;
        case 3:  // rose at the wrap
            return 2.0f * g * p / d - g;
        case 2:  // rose at the wrap after falling at c
            return 2.0f * g * c / d - g;
        default:  // 7: fell at c and rose at the wrap
            return g - 2.0f * g * (1.0f - c) / d;
    }
}

#if SYNTH_LANES_SSE
// Four consecutive samples of a phase accumulator: the phases, and the masks
// of the step flags (previous below the break, wrapped, current below).
struct PhaseQuad {
    __m128i phase, prev_below, wrapped, below;
};

// Unsigned a < b on four lanes.
inline __m128i less_unsigned(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
    return _mm_cmplt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}

inline PhaseQuad phase_quad(__m128i phase, __m128i inc, __m128i brk) {
    return PhaseQuad{phase, less_unsigned(_mm_sub_epi32(phase, inc), brk),
                     less_unsigned(phase, inc), less_unsigned(phase, brk)};
}

// Lanes whose flags are of a crossing row (the waveform changes direction or
// level within the step): 100, 011, 010 and 111.
inline bool any_crossing(const PhaseQuad& q) {
    const __m128i p = q.prev_below, w = q.wrapped, c = q.below;
    const __m128i crossing =
        _mm_or_si128(_mm_or_si128(_mm_andnot_si128(p, w), _mm_and_si128(_mm_and_si128(p, w), c)),
                     _mm_andnot_si128(_mm_or_si128(w, c), p));
    return _mm_movemask_epi8(crossing) != 0;
}

// phase_frac of four phases.
inline __m128 phase_frac4(__m128i phase) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(phase, 9)), _mm_set1_ps(1.0f / 8388608.0f));
}

inline __m128 select4(__m128i mask, __m128 yes, __m128 no) {
    const __m128 m = _mm_castsi128_ps(mask);
    return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no));
}

inline __m128 apply4(__m128 in, __m128 s, bool multiply) {
    return multiply ? _mm_mul_ps(in, s) : _mm_add_ps(in, s);
}

// The phases of samples 0..3 from phase, and the step of four samples.
inline __m128i first_quad(uint32_t phase, uint32_t inc) {
    return _mm_add_epi32(_mm_set1_epi32(static_cast<int>(phase)),
                         _mm_set_epi32(static_cast<int>(3u * inc), static_cast<int>(2u * inc),
                                       static_cast<int>(inc), 0));
}

// The four crossing rows of the step flags, lane by lane.
struct CrossingRows {
    __m128i fell, rose, wrapped_falling, wrapped_rising;  // rows 100, 011, 010, 111
};

inline CrossingRows crossing_rows(const PhaseQuad& q) {
    const __m128i p = q.prev_below, w = q.wrapped, c = q.below;
    return CrossingRows{
        _mm_andnot_si128(_mm_or_si128(w, c), p), _mm_andnot_si128(p, _mm_and_si128(w, c)),
        _mm_andnot_si128(_mm_or_si128(p, c), w), _mm_and_si128(_mm_and_si128(p, w), c)};
}

// tri_saw_mean (d != 0) of four samples, each lane through the operations its
// row takes there; the crossing rows share one division.
inline __m128 tri_saw_mean4(const PhaseQuad& q, __m128 x, __m128 d, __m128 g, __m128 a, __m128 b) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const CrossingRows rows = crossing_rows(q);
    const __m128 slope = select4(q.below, a, b);
    const __m128 linear = _mm_add_ps(g, _mm_mul_ps(slope, _mm_sub_ps(_mm_mul_ps(two, x), d)));
    const __m128 x_d = _mm_sub_ps(x, d);
    const __m128 bxx = _mm_mul_ps(_mm_mul_ps(b, x), x);
    const __m128 axx = _mm_mul_ps(_mm_mul_ps(a, x), x);
    const __m128 fell = _mm_sub_ps(bxx, _mm_mul_ps(_mm_mul_ps(a, x_d), x_d));
    const __m128 t = _mm_sub_ps(_mm_add_ps(one, x), d);
    const __m128 rose = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(b, t), t), axx), g);
    const __m128 span =
        _mm_mul_ps(_mm_sub_ps(one, d), _mm_sub_ps(_mm_add_ps(_mm_mul_ps(two, x), one), d));
    const __m128 falling = _mm_add_ps(_mm_mul_ps(span, b), g);
    const __m128 rising = _mm_add_ps(_mm_mul_ps(span, a), g);
    const __m128 numerator = select4(
        rows.fell, fell, select4(rows.rose, rose, select4(rows.wrapped_falling, falling, rising)));
    const __m128 share = _mm_div_ps(numerator, d);
    const __m128 crossing = select4(rows.fell, _mm_add_ps(g, share), _mm_sub_ps(g, share));
    const __m128i any = _mm_or_si128(_mm_or_si128(rows.fell, rows.rose),
                                     _mm_or_si128(rows.wrapped_falling, rows.wrapped_rising));
    return select4(any, crossing, linear);
}

// pulse_mean (d != 0) of four samples, as tri_saw_mean4.
inline __m128 pulse_mean4(const PhaseQuad& q, __m128 p, __m128 c, __m128 d, __m128 g) {
    const __m128 g2 = _mm_mul_ps(_mm_set1_ps(2.0f), g);
    const CrossingRows rows = crossing_rows(q);
    const __m128 level = select4(q.below, g, _mm_xor_ps(g, _mm_set1_ps(-0.0f)));
    const __m128 length = select4(
        rows.fell, _mm_sub_ps(c, p),
        select4(rows.rose, p, select4(rows.wrapped_falling, c, _mm_sub_ps(_mm_set1_ps(1.0f), c))));
    const __m128 share = _mm_div_ps(_mm_mul_ps(g2, length), d);
    const __m128 crossing =
        select4(rows.fell, _mm_add_ps(g, share),
                select4(rows.wrapped_rising, _mm_sub_ps(g, share), _mm_sub_ps(share, g)));
    const __m128i any = _mm_or_si128(_mm_or_si128(rows.fell, rows.rose),
                                     _mm_or_si128(rows.wrapped_falling, rows.wrapped_rising));
    return select4(any, crossing, level);
}

// tri_saw and pulse four samples at a time (d != 0): a quad where no sample
// crosses the break or the wrap takes the linear segment's mean, or a level;
// a quad with a crossing takes every row's mean lane by lane. Returns the
// samples done (a multiple of four) and leaves phase at the next one.
template <bool Pulse>
int steady_quads(const Oscillator& osc, float* buf, int n, uint32_t& phase, bool multiply, float c,
                 float d, float g, float a, float b) {
    const uint32_t inc_s = osc.increment;
    const __m128i inc = _mm_set1_epi32(static_cast<int>(inc_s));
    const __m128i brk = _mm_set1_epi32(static_cast<int>(osc.break_phase));
    const __m128i step4 = _mm_set1_epi32(static_cast<int>(4u * inc_s));
    const __m128 gv = _mm_set1_ps(g), av = _mm_set1_ps(a), bv = _mm_set1_ps(b);
    const __m128 cv = _mm_set1_ps(c), dv = _mm_set1_ps(d), two = _mm_set1_ps(2.0f);
    __m128i ph = first_quad(phase, inc_s);
    int i = 0;
    for (; i + 4 <= n; i += 4, ph = _mm_add_epi32(ph, step4)) {
        const PhaseQuad q = phase_quad(ph, inc, brk);
        __m128 value;
        if (any_crossing(q)) {
            const __m128 p = phase_frac4(ph);
            value = Pulse ? pulse_mean4(q, p, cv, dv, gv)
                          : tri_saw_mean4(q, _mm_sub_ps(p, cv), dv, gv, av, bv);
        } else if (Pulse) {
            value = select4(q.below, gv, _mm_xor_ps(gv, _mm_set1_ps(-0.0f)));  // -g
        } else {
            // g + slope * (2x - d), rising below the break, falling above.
            const __m128 x = _mm_sub_ps(phase_frac4(ph), cv);
            const __m128 slope = select4(q.below, av, bv);
            value = _mm_add_ps(gv, _mm_mul_ps(slope, _mm_sub_ps(_mm_mul_ps(two, x), dv)));
        }
        _mm_storeu_ps(buf + i, apply4(_mm_loadu_ps(buf + i), value, multiply));
    }
    phase += static_cast<uint32_t>(i) * inc_s;
    return i;
}
#endif

template <class Op, bool Fast = false>
void render_tri_saw(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    const float c = phase_frac(osc.break_phase);
    const float d = phase_frac(osc.increment);
    const float a = c > 0.0f ? g / c : 0.0f;  // rising slope / 2; unused when c = 0
    const float b = -g / (1.0f - c);          // falling slope / 2
    uint32_t phase = osc.phase;
    int i = 0;
#if SYNTH_LANES_SSE
    // A step shorter than the fraction resolution has its own form: scalar.
    if (Fast && d != 0.0f) {
        i = steady_quads<false>(osc, buf, n, phase, Op::multiplies, c, d, g, a, b);
    }
#endif
    for (; i < n; ++i) {
        const int flags = step_flags(phase, osc.increment, osc.break_phase);
        buf[i] = Op::apply(buf[i], tri_saw_mean(flags, phase_frac(phase), c, d, g, a, b));
        phase += osc.increment;
    }
    osc.phase = phase;
}

template <class Op, bool Fast = false>
void render_pulse(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    const float c = phase_frac(osc.break_phase);
    const float d = phase_frac(osc.increment);
    uint32_t phase = osc.phase;
    int i = 0;
#if SYNTH_LANES_SSE
    if (Fast && d != 0.0f) {
        i = steady_quads<true>(osc, buf, n, phase, Op::multiplies, c, d, g, 0.0f, 0.0f);
    }
#endif
    for (; i < n; ++i) {
        const int flags = step_flags(phase, osc.increment, osc.break_phase);
        buf[i] = Op::apply(buf[i], pulse_mean(flags, phase_frac(phase), c, d, g));
        phase += osc.increment;
    }
    osc.phase = phase;
}

#if SYNTH_LANES_SSE
// The sine four samples at a time, the same single-precision operations per
// sample. Returns the samples done and leaves phase at the next one.
int sine_quads(const Oscillator& osc, float* buf, int n, uint32_t& phase, bool multiply) {
    const uint32_t inc = osc.increment;
    const __m128i step4 = _mm_set1_epi32(static_cast<int>(4u * inc));
    const __m128i quarter = _mm_set1_epi32(0x40000000);
    const __m128 g = _mm_set1_ps(osc.gain), scale = _mm_set1_ps(1.0f / 8388608.0f);
    const __m128 pi = _mm_set1_ps(SYNTH_PI), half_pi = _mm_set1_ps(SYNTH_HALF_PI),
                 one = _mm_set1_ps(1.0f);
    const __m128 c3 = _mm_set1_ps(-0.16666f), c5 = _mm_set1_ps(0.0083143f);
    const __m128 c7 = _mm_set1_ps(-0.00018542f);
    __m128i ph = first_quad(phase, inc);
    int i = 0;
    for (; i + 4 <= n; i += 4, ph = _mm_add_epi32(ph, step4)) {
        __m128i q = _mm_add_epi32(ph, quarter);
        q = _mm_xor_si128(q, _mm_srai_epi32(q, 31));  // 0xFFFFFFFF - q from 2^31 on
        const __m128 u = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(q, 8)), scale);
        const __m128 y = _mm_sub_ps(_mm_mul_ps(pi, u), half_pi);
        const __m128 y2 = _mm_mul_ps(y, y);
        const __m128 poly = _mm_add_ps(
            one,
            _mm_mul_ps(y2, _mm_add_ps(c3, _mm_mul_ps(y2, _mm_add_ps(c5, _mm_mul_ps(y2, c7))))));
        const __m128 value = _mm_mul_ps(g, _mm_mul_ps(y, poly));
        _mm_storeu_ps(buf + i, apply4(_mm_loadu_ps(buf + i), value, multiply));
    }
    phase += static_cast<uint32_t>(i) * inc;
    return i;
}
#endif

template <class Op, bool Fast = false>
void render_sine(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    uint32_t phase = osc.phase;
    int i = 0;
#if SYNTH_LANES_SSE
    if (Fast) i = sine_quads(osc, buf, n, phase, Op::multiplies);
#endif
    for (; i < n; ++i) {
        uint32_t q = phase + 0x40000000u;  // a quarter cycle ahead: cosine-like fold
        if (q >= 0x80000000u) q = 0xFFFFFFFFu - q;
        const float u = static_cast<float>(q >> 8) * (1.0f / 8388608.0f);
        const float y = SYNTH_PI * u - SYNTH_HALF_PI;
        const float y2 = y * y;
        const float s = y * (1.0f + y2 * (-0.16666f + y2 * (0.0083143f + y2 * (-0.00018542f))));
        buf[i] = Op::apply(buf[i], g * s);
        phase += osc.increment;
    }
    osc.phase = phase;
}

template <class Op>
void render_noise(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    const float f = osc.noise_coef;
    const float r = osc.noise_damp;
    uint32_t seed = osc.seed;
    float low = osc.noise_low;
    float band = osc.noise_band;
    for (int i = 0; i < n; ++i) {
        seed = random_next(seed);
        const float white = 2.0f * (1.0f + phase_frac(seed)) - 3.0f;  // [-1, 1)
        low += f * band;
        const float high = white - r * band - low;
        band += f * high;
        buf[i] = Op::apply(buf[i], g * (band + r * (high + low)));
    }
    osc.seed = seed;
    osc.noise_low = low;
    osc.noise_band = band;
}

template <class Op>
void render_fm_sine(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    uint32_t phase = osc.phase;
    for (int i = 0; i < n; ++i) {
        const float arg = SYNTH_TWO_PI * (1.0f + phase_frac(phase) + 2.0f * buf[i]);
        buf[i] = Op::apply(buf[i], g * fast_sin(arg));
        phase += osc.increment;
    }
    osc.phase = phase;
}

template <class Op>
void render_aux(const Oscillator& osc, float* buf, int n, const float* bus) {
    const float g = aux_scale * osc.gain;
    for (int i = 0; i < n; ++i) {
        const float s = bus ? g * (bus[2 * i] + bus[2 * i + 1]) : 0.0f;
        buf[i] = Op::apply(buf[i], s);
    }
}

}  // namespace

void osc_setup(Oscillator& osc, const OscParams& params, const SynthRate& rate) {
    osc.mode = nearest(params.mode);
    osc.ring = nearest(params.ring);
    osc.offset = (params.transpose - 64.0f) + (params.detune - 64.0f) / 128.0f;
    osc_pitch(osc, rate);
    osc.gain = params.volume / 128.0f;
    const float colour = params.colour / 128.0f;
    // nearest(2^31) is out of range (0x80000000), so colour 128 wraps to 0.
    osc.break_phase = 2u * static_cast<uint32_t>(nearest(colour * 2147483648.0f));
    osc.noise_damp = 1.0f - std::sqrt(colour);
}

namespace {

// The noise filter frequency from 2^(exponent of the offset).
float noise_coef(float power, const SynthRate& rate) {
    // The largest offset is transpose and detune 128: 64 + 64/128.
    static const float limit = synth_exp2(10.0f * ((64.5f + 64.0f) / 128.0f - 1.0f));
    return rate_limited(power * rate.rate_scale, limit);
}

float noise_exponent(float offset) {
    return 10.0f * ((offset + 64.0f) / 128.0f - 1.0f);
}

}  // namespace

float osc_noise_coef(float offset, const SynthRate& rate) {
    return noise_coef(synth_exp2(noise_exponent(offset)), rate);
}

void osc_pitch(Oscillator& osc, const SynthRate& rate) {
    osc.noise_coef = noise_coef(synth_exp2_memo(osc.noise_memo, noise_exponent(osc.offset)), rate);
    const float semitones = osc.pitch + osc.offset - 60.0f;
    osc.increment = static_cast<uint32_t>(
        nearest(rate.pitch_base * synth_exp2_memo(osc.pitch_memo, semitones * one_twelfth)));
}

void osc_reset(Oscillator& osc, int index) {
    osc.phase = 0;
    osc.noise_low = 0.0f;
    osc.noise_band = 0.0f;
    osc.seed = noise_seeds[index >= 0 && index < 3 ? index : 0];
    osc.pitch_memo = Exp2Memo{};
    osc.noise_memo = Exp2Memo{};
}

namespace {

template <bool Fast>
void render(Oscillator& osc, float* buffer, int n, const float* aux_a, const float* aux_b) {
    const bool ring = (osc.ring & 1) != 0;
    switch (osc.mode & 7) {
        case osc_off:
            break;
        case osc_tri_saw:
            ring ? render_tri_saw<Multiply, Fast>(osc, buffer, n)
                 : render_tri_saw<Add, Fast>(osc, buffer, n);
            break;
        case osc_pulse:
            ring ? render_pulse<Multiply, Fast>(osc, buffer, n)
                 : render_pulse<Add, Fast>(osc, buffer, n);
            break;
        case osc_sine:
            ring ? render_sine<Multiply, Fast>(osc, buffer, n)
                 : render_sine<Add, Fast>(osc, buffer, n);
            break;
        case osc_noise:
            ring ? render_noise<Multiply>(osc, buffer, n) : render_noise<Add>(osc, buffer, n);
            break;
        case osc_fm_sine:
            ring ? render_fm_sine<Multiply>(osc, buffer, n)
                 : render_fm_sine<Replace>(osc, buffer, n);
            break;
        case osc_aux_a:
            ring ? render_aux<Multiply>(osc, buffer, n, aux_a)
                 : render_aux<Replace>(osc, buffer, n, aux_a);
            break;
        case osc_aux_b:
            ring ? render_aux<Multiply>(osc, buffer, n, aux_b)
                 : render_aux<Replace>(osc, buffer, n, aux_b);
            break;
    }
}

}  // namespace

void osc_render(Oscillator& osc, float* buffer, int n, const float* aux_a, const float* aux_b) {
    render<false>(osc, buffer, n, aux_a, aux_b);
}

void osc_render_fast(Oscillator& osc, float* buffer, int n, const float* aux_a,
                     const float* aux_b) {
    render<true>(osc, buffer, n, aux_a, aux_b);
}

namespace {

#if SYNTH_LANES_SSE
// The 32-bit products of four lanes (modulo 2^32).
inline __m128i mul_lanes(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The white noise of W lanes: each lane's seed one step on, and its value
// 2 (1 + frac(seed)) - 3, as render_noise computes it.
template <int W>
struct WhiteLanes {
    __m128i seed[W / 4];

    LANES_INLINE Lanes<W> next() {
        const __m128i mul = _mm_set1_epi32(0x0BB38435), add = _mm_set1_epi32(0x3619636B);
        Lanes<W> white;
        for (int k = 0; k < W / 4; ++k) {
            seed[k] = _mm_add_epi32(mul_lanes(seed[k], mul), add);
            white.v[k] = _mm_sub_ps(
                _mm_mul_ps(_mm_set1_ps(2.0f), _mm_add_ps(_mm_set1_ps(1.0f), phase_frac4(seed[k]))),
                _mm_set1_ps(3.0f));
        }
        return white;
    }
};
#else
template <int W>
struct WhiteLanes {
    uint32_t seed[W];

    Lanes<W> next() {
        Lanes<W> white;
        for (int j = 0; j < W; ++j) {
            seed[j] = random_next(seed[j]);
            white.v[j] = 2.0f * (1.0f + phase_frac(seed[j])) - 3.0f;
        }
        return white;
    }
};
#endif

// Up to W noise oscillators with their filters in the lanes of one vector set
// (render_noise, side by side); lanes beyond count repeat oscillator 0 and are
// not stored.
template <int W>
void render_noise_group(Oscillator* const* oscs, float* const* buffers, int count, int n) {
    alignas(16) float lanes[W * SYNTH_MAX_BLOCK_LENGTH];
    alignas(16) float f[W], r[W], g[W], low_v[W], band_v[W];
    alignas(16) uint32_t seeds[W];
    for (int j = 0; j < W; ++j) {
        const Oscillator& osc = *oscs[j < count ? j : 0];
        f[j] = osc.noise_coef;
        r[j] = osc.noise_damp;
        g[j] = osc.gain;
        low_v[j] = osc.noise_low;
        band_v[j] = osc.noise_band;
        seeds[j] = osc.seed;
    }
    WhiteLanes<W> white;
    std::memcpy(&white.seed, seeds, sizeof seeds);
    const Lanes<W> fv = lanes_load<W>(f), rv = lanes_load<W>(r), gv = lanes_load<W>(g);
    Lanes<W> low = lanes_load<W>(low_v), band = lanes_load<W>(band_v);
    for (int i = 0; i < n; ++i) {
        const Lanes<W> x = white.next();
        low = low + fv * band;
        const Lanes<W> high = x - rv * band - low;
        band = band + fv * high;
        lanes_store<W>(lanes + W * i, gv * (band + rv * (high + low)));
    }
    std::memcpy(seeds, &white.seed, sizeof seeds);
    lanes_store<W>(low_v, low);
    lanes_store<W>(band_v, band);
    bool ring[W];
    for (int j = 0; j < count; ++j) {
        Oscillator& osc = *oscs[j];
        osc.seed = seeds[j];
        osc.noise_low = low_v[j];
        osc.noise_band = band_v[j];
        ring[j] = (osc.ring & 1) != 0;
    }
    int i = 0;
#if SYNTH_LANES_SSE
    // Four samples of four lanes at a time: one 4 x 4 transpose gives four
    // samples of each lane.
    for (; i + 4 <= n; i += 4) {
        for (int q = 0; q < count; q += 4) {
            const float* at = lanes + W * i + q;
            __m128 r0 = _mm_load_ps(at), r1 = _mm_load_ps(at + W);
            __m128 r2 = _mm_load_ps(at + 2 * W), r3 = _mm_load_ps(at + 3 * W);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[4] = {r0, r1, r2, r3};
            for (int k = 0; k < 4 && q + k < count; ++k) {
                float* buf = buffers[q + k] + i;
                _mm_storeu_ps(buf, apply4(_mm_loadu_ps(buf), rows[k], ring[q + k]));
            }
        }
    }
#endif
    for (int j = 0; j < count; ++j) {
        float* buf = buffers[j];
        if (ring[j]) {
            for (int t = i; t < n; ++t) buf[t] = Multiply::apply(buf[t], lanes[W * t + j]);
        } else {
            for (int t = i; t < n; ++t) buf[t] = Add::apply(buf[t], lanes[W * t + j]);
        }
    }
}

}  // namespace

void osc_render_noise_group(Oscillator* const* oscs, float* const* buffers, int count, int n) {
    // Sixteen lanes (four vectors) keep four filter recursions in flight.
    for (; count > 16; count -= 16, oscs += 16, buffers += 16) {
        render_noise_group<16>(oscs, buffers, 16, n);
    }
    if (count > 8) return render_noise_group<16>(oscs, buffers, count, n);
    if (count > 4) return render_noise_group<8>(oscs, buffers, count, n);
    if (count > 0) render_noise_group<4>(oscs, buffers, count, n);
}
