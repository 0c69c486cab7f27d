#include "synth/units/oscillator.h"

#include <cmath>

#include "synth/units/numeric.h"

namespace {

constexpr uint32_t noise_seeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};
constexpr float one_twelfth = 0.0833333358f;  // 1/12 in single precision
constexpr float aux_scale = 0.6000000238f;

// How a waveform sample meets the buffer value.
struct Add {
    static float apply(float in, float s) { return in + s; }
};
struct Replace {
    static float apply(float, float s) { return s; }
};
struct Multiply {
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

template <class Op>
void render_tri_saw(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    const float c = phase_frac(osc.break_phase);
    const float d = phase_frac(osc.increment);
    const float a = c > 0.0f ? g / c : 0.0f;  // rising slope / 2; unused when c = 0
    const float b = -g / (1.0f - c);          // falling slope / 2
    uint32_t phase = osc.phase;
    for (int i = 0; i < n; ++i) {
        const int flags = step_flags(phase, osc.increment, osc.break_phase);
        buf[i] = Op::apply(buf[i], tri_saw_mean(flags, phase_frac(phase), c, d, g, a, b));
        phase += osc.increment;
    }
    osc.phase = phase;
}

template <class Op>
void render_pulse(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    const float c = phase_frac(osc.break_phase);
    const float d = phase_frac(osc.increment);
    uint32_t phase = osc.phase;
    for (int i = 0; i < n; ++i) {
        const int flags = step_flags(phase, osc.increment, osc.break_phase);
        buf[i] = Op::apply(buf[i], pulse_mean(flags, phase_frac(phase), c, d, g));
        phase += osc.increment;
    }
    osc.phase = phase;
}

template <class Op>
void render_sine(Oscillator& osc, float* buf, int n) {
    const float g = osc.gain;
    uint32_t phase = osc.phase;
    for (int i = 0; i < n; ++i) {
        uint32_t q = phase + 0x40000000u;  // a quarter cycle ahead: cosine-like fold
        if (q >= 0x80000000u) q = 0xFFFFFFFFu - q;
        const float u = static_cast<float>(q >> 8) * (1.0f / 8388608.0f);
        const float y = pi_f * u - half_pi_f;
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
        const float arg = two_pi_f * (1.0f + phase_frac(phase) + 2.0f * buf[i]);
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

void osc_setup(Oscillator& osc, const float* params) {
    osc.mode = nearest(params[0]);
    osc.ring = nearest(params[1]);
    osc.offset = (params[2] - 64.0f) + (params[3] - 64.0f) / 128.0f;
    osc_pitch(osc);
    osc.gain = params[5] / 128.0f;
    const float colour = params[4] / 128.0f;
    // nearest(2^31) is out of range (0x80000000), so colour 128 wraps to 0.
    osc.break_phase = 2u * static_cast<uint32_t>(nearest(colour * 2147483648.0f));
    osc.noise_damp = 1.0f - std::sqrt(colour);
}

float osc_noise_coef(float offset) {
    // The largest offset is transpose and detune 128: 64 + 64/128.
    static const float limit = synth_exp2(10.0f * ((64.5f + 64.0f) / 128.0f - 1.0f));
    return rate_limited(synth_exp2(10.0f * ((offset + 64.0f) / 128.0f - 1.0f)) * rate_scale, limit);
}

void osc_pitch(Oscillator& osc) {
    osc.noise_coef = osc_noise_coef(osc.offset);
    const float semitones = osc.pitch + osc.offset - 60.0f;
    osc.increment =
        static_cast<uint32_t>(nearest(pitch_base * synth_exp2(semitones * one_twelfth)));
}

void osc_reset(Oscillator& osc, int index) {
    osc.phase = 0;
    osc.noise_low = 0.0f;
    osc.noise_band = 0.0f;
    osc.seed = noise_seeds[index >= 0 && index < 3 ? index : 0];
}

void osc_render(Oscillator& osc, float* buffer, int n, const float* aux_a, const float* aux_b) {
    const bool ring = (osc.ring & 1) != 0;
    switch (osc.mode & 7) {
        case osc_off:
            break;
        case osc_tri_saw:
            ring ? render_tri_saw<Multiply>(osc, buffer, n) : render_tri_saw<Add>(osc, buffer, n);
            break;
        case osc_pulse:
            ring ? render_pulse<Multiply>(osc, buffer, n) : render_pulse<Add>(osc, buffer, n);
            break;
        case osc_sine:
            ring ? render_sine<Multiply>(osc, buffer, n) : render_sine<Add>(osc, buffer, n);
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
