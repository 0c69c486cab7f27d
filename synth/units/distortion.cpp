#include "synth/units/distortion.h"

#include <algorithm>
#include <cmath>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

void dist_setup(Distortion& dist, const DistParams& params, const SynthRate& rate) {
    dist.mode = nearest(params.mode);
    dist.input_gain = synth_exp2_memo(dist.gain_memo, (params.gain - 32.0f) * 0.0625f);
    const float a = params.a;
    const float b = params.b;
    const int32_t m = dist.mode & 15;
    switch (m) {
        case dist_off:
            break;
        case dist_overdrive:
        case dist_clip:
            // Overdrive: an input of amplitude 1 leaves at about A/128. The
            // arctangent in double, rounded once, is the same on every C runtime.
            if (m == dist_overdrive && dist.atan_gain != dist.input_gain) {
                dist.atan_gain = dist.input_gain;
                dist.atan_value = static_cast<float>(std::atan(double(dist.input_gain)));
            }
            dist.out_scale = m == dist_overdrive ? (a / 128.0f) / dist.atan_value : a / 128.0f;
            dist.bias = (b - 64.0f) / 64.0f * dist.input_gain;
            break;
        case dist_bitcrush: {
            const float c = 256.0f * a + 1.0f;
            dist.crush_mul = nearest(c);
            dist.crush_scale = dist.input_gain * 32768.0f / c;
            dist.crush_mask = nearest(b) * 512;  // bits 9..15 of the 16-bit value
            break;
        }
        case dist_decimate:
            // A = 64 takes a new value every 32 samples; A = 128 converts 2^31
            // out of range and doubles to a step of 0, freezing the output.
            dist.decim_step = 2u * static_cast<uint32_t>(nearest(
                                       2147483648.0f * synth_exp2(10.0f * (a / 128.0f - 1.0f))));
            break;
        default: {
            const FilterParams filter_params{static_cast<float>(m - 4), a, b};
            filter_setup(dist.filter[0], filter_params, rate);
            filter_setup(dist.filter[1], filter_params, rate);
            break;
        }
    }
}

void dist_reset(Distortion& dist) {
    dist.decim_counter = 0;
    dist.gain_memo = Exp2Memo{};
    dist.hold_left = 0.0f;
    dist.hold_right = 0.0f;
    filter_reset(dist.filter[0]);
    filter_reset(dist.filter[1]);
}

namespace {

#if SYNTH_LANES_SSE
// fast_atan of two values, each through the same double-precision operations
// as fast_atan, so that each result equals the scalar one bit for bit. Both
// forms' numerators and denominators are formed; one division serves the form
// each |x| takes.
inline __m128d select_pd(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// Which of fast_atan's forms the values of a vector take.
enum AtanForms { atan_mixed, atan_small, atan_large };

template <AtanForms Forms>
inline __m128d fast_atan_pair(__m128d x) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d a = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    const __m128d a2 = _mm_mul_pd(a, a);
    const __m128d half_pi = _mm_set1_pd(1.5707963267948966);
    __m128d r;
    if constexpr (Forms == atan_large) {
        const __m128d num = _mm_mul_pd(a, _mm_sub_pd(_mm_set1_pd(-0.431597974), a2));
        const __m128d den = _mm_add_pd(_mm_set1_pd(0.05831938),
                                       _mm_mul_pd(a2, _mm_add_pd(_mm_set1_pd(0.76443945), a2)));
        r = _mm_add_pd(half_pi, _mm_div_pd(num, den));
    } else {
        const __m128d small_num =
            _mm_mul_pd(a, _mm_add_pd(one, _mm_mul_pd(_mm_set1_pd(0.43157974), a2)));
        const __m128d small_den =
            _mm_add_pd(one, _mm_mul_pd(a2, _mm_add_pd(_mm_set1_pd(0.76443945),
                                                      _mm_mul_pd(_mm_set1_pd(0.05831938), a2))));
        if constexpr (Forms == atan_small) {
            r = _mm_div_pd(small_num, small_den);
        } else {
            const __m128d large_num = _mm_mul_pd(a, _mm_sub_pd(_mm_set1_pd(-0.431597974), a2));
            const __m128d large_den = _mm_add_pd(
                _mm_set1_pd(0.05831938), _mm_mul_pd(a2, _mm_add_pd(_mm_set1_pd(0.76443945), a2)));
            const __m128d below = _mm_cmplt_pd(a, one);
            const __m128d q = _mm_div_pd(select_pd(below, small_num, large_num),
                                         select_pd(below, small_den, large_den));
            r = select_pd(below, q, _mm_add_pd(half_pi, q));
        }
    }
    const __m128d negative = _mm_cmplt_pd(x, _mm_setzero_pd());
    return _mm_mul_pd(select_pd(negative, _mm_set1_pd(-1.0), one), r);
}

template <AtanForms Forms>
inline __m128 overdrive_four(__m128 x) {
    const __m128 low = _mm_cvtpd_ps(fast_atan_pair<Forms>(_mm_cvtps_pd(x)));
    const __m128 high = _mm_cvtpd_ps(fast_atan_pair<Forms>(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    return _mm_movelh_ps(low, high);
}

// The overdrive on the first count - count % 4 values; returns how many it did.
// Four values below 1 in magnitude (|x| < 1 in single precision exactly when
// in double), or four at or above it (or NaN), need only their own form.
int overdrive_vector(float* buffer, int count, float gain, float bias, float scale) {
    const __m128 g = _mm_set1_ps(gain), b = _mm_set1_ps(bias), sc = _mm_set1_ps(scale);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 one = _mm_set1_ps(1.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(buffer + i), g), b);
        const int below = _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(x, magnitude), one));
        __m128 y;
        if (below == 15) {
            y = overdrive_four<atan_small>(x);
        } else if (below == 0) {
            y = overdrive_four<atan_large>(x);
        } else {
            y = overdrive_four<atan_mixed>(x);
        }
        _mm_storeu_ps(buffer + i, _mm_mul_ps(y, sc));
    }
    return i;
}
#else
int overdrive_vector(float*, int, float, float, float) {
    return 0;
}
#endif

// The memoryless modes 0..3 on count consecutive values; Fast: the overdrive
// four values at a time.
template <bool Fast>
void shape(const Distortion& dist, float* buffer, int count) {
    const float gain = dist.input_gain;
    switch (dist.mode & 15) {
        case dist_overdrive: {
            const float bias = dist.bias, scale = dist.out_scale;
            const int done = Fast ? overdrive_vector(buffer, count, gain, bias, scale) : 0;
            for (int i = done; i < count; ++i) {
                buffer[i] = fast_atan(buffer[i] * gain + bias) * scale;
            }
            break;
        }
        case dist_clip: {
            const float bias = dist.bias, scale = dist.out_scale;
            for (int i = 0; i < count; ++i) {
                buffer[i] = std::min(std::max(buffer[i] * gain + bias, -1.0f), 1.0f) * scale;
            }
            break;
        }
        case dist_bitcrush: {
            const float scale = dist.crush_scale;
            const uint32_t mul = static_cast<uint32_t>(dist.crush_mul);
            for (int i = 0; i < count; ++i) {
                // 32-bit product, wrapping as the integer unit does.
                const uint32_t product = static_cast<uint32_t>(nearest(buffer[i] * scale)) * mul;
                int32_t v = std::clamp(static_cast<int32_t>(product), -32767, 32767);
                v ^= dist.crush_mask;
                buffer[i] = static_cast<float>(v) * 3.0517578125e-5f;  // 2^-15
            }
            break;
        }
        default:
            break;  // off
    }
}

template <bool Fast>
void render_mono(Distortion& dist, float* buffer, int n) {
    const int32_t m = dist.mode & 15;
    if (m < dist_decimate) {
        shape<Fast>(dist, buffer, n);
    } else if (m == dist_decimate) {
        uint32_t counter = dist.decim_counter;
        const uint32_t step = dist.decim_step;
        float hold = dist.hold_left;
        for (int i = 0; i < n; ++i) {
            const uint32_t next = counter + step;
            if (next < counter) hold = buffer[i];  // the step wrapped
            counter = next;
            buffer[i] = hold;
        }
        dist.decim_counter = counter;
        dist.hold_left = hold;
    } else {
        dist.filter[0].stride = 1;
        filter_render(dist.filter[0], buffer, buffer, n);
    }
}

template <bool Fast>
void render_stereo(Distortion& dist, float* buffer, int n) {
    const int32_t m = dist.mode & 15;
    if (m < dist_decimate) {
        shape<Fast>(dist, buffer, 2 * n);
    } else if (m == dist_decimate) {
        uint32_t counter = dist.decim_counter;
        const uint32_t step = dist.decim_step;
        float hold_left = dist.hold_left, hold_right = dist.hold_right;
        for (int i = 0; i < n; ++i) {
            const uint32_t next = counter + step;
            if (next < counter) {
                hold_left = buffer[2 * i];
                hold_right = buffer[2 * i + 1];
            }
            counter = next;
            buffer[2 * i] = hold_left;
            buffer[2 * i + 1] = hold_right;
        }
        dist.decim_counter = counter;
        dist.hold_left = hold_left;
        dist.hold_right = hold_right;
    } else if (m < 10) {
        // Filter modes 1..5: each side through its own filter.
        dist.filter[0].stride = 2;
        dist.filter[1].stride = 2;
        filter_render(dist.filter[0], buffer, buffer, n);
        filter_render(dist.filter[1], buffer + 1, buffer + 1, n);
    } else {
        // Modes 10..15: one filter state over the interleaved values, the two
        // sides alternating through it.
        dist.filter[0].stride = 1;
        filter_render(dist.filter[0], buffer, buffer, 2 * n);
    }
}

}  // namespace

void dist_render_mono(Distortion& dist, float* buffer, int n) {
    render_mono<false>(dist, buffer, n);
}

void dist_render_stereo(Distortion& dist, float* buffer, int n) {
    render_stereo<false>(dist, buffer, n);
}

void dist_render_mono_fast(Distortion& dist, float* buffer, int n) {
    render_mono<true>(dist, buffer, n);
}

void dist_render_stereo_fast(Distortion& dist, float* buffer, int n) {
    render_stereo<true>(dist, buffer, n);
}
