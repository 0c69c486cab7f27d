#include "synth/units/filter.h"

#include <algorithm>

#include "synth/units/numeric.h"

void filter_setup(Filter& filter, const float* params) {
    filter.mode = nearest(params[0]);
    const float g = synth_exp2(10.0f * (params[1] / 128.0f - 1.0f)) * rate_scale;
    const float resonance = params[2] / 128.0f;
    if ((filter.mode & 7) < filter_ladder_low) {
        filter.f = g;
        filter.r = 1.0f - resonance;
        return;
    }
    // Ladder: pole and feedback from the quarter cutoff; the feedback grows
    // towards low cutoffs to keep the resonance even across the range.
    const float c = g * 0.5f * 0.5f;
    const float t = 1.0f - c;
    filter.p = c + 0.8f * c * t;
    filter.k = 1.0f - 2.0f * filter.p;
    filter.q = 4.0f * resonance * (1.0f + 0.5f * t * (1.0f - t + 5.6f * t * t));
}

void filter_reset(Filter& filter) {
    filter.low = 0.0f;
    filter.band = 0.0f;
    for (float& s : filter.s) s = 0.0f;
    filter.stride = 1;
}

namespace {

// Peak of x - x^3/6, reached at x = sqrt 2: 2 sqrt 2 / 3.
constexpr float ladder_limit = 0.942809045f;

template <int Mode>
void render_state_variable(Filter& filter, const float* in, float* out, int n, int stride) {
    const float f = filter.f, r = filter.r;
    float low = filter.low, band = filter.band;
    for (int i = 0; i < n; ++i, in += stride, out += stride) {
        const float x = *in + denormal_offset;
        low = low + band * f - denormal_offset;
        float high = x - band * r - low;
        band = band + high * f;
        low = low + band * f;
        high = x - band * r - low;
        band = band + high * f;
        if constexpr (Mode == filter_low) *out = low;
        if constexpr (Mode == filter_band) *out = band;
        if constexpr (Mode == filter_high) *out = high;
        if constexpr (Mode == filter_notch) *out = high + low;
        if constexpr (Mode == filter_all) *out = high + band + low;
    }
    filter.low = low;
    filter.band = band;
}

template <bool High>
void render_ladder(Filter& filter, const float* in, float* out, int n, int stride) {
    const float k = filter.k, p = filter.p, q = filter.q;
    float s0 = filter.s[0], s1 = filter.s[1], s2 = filter.s[2], s3 = filter.s[3], s4 = filter.s[4];
    for (int i = 0; i < n; ++i, in += stride, out += stride) {
        const float x = *in;
        for (int half = 0; half < 2; ++half) {
            const float u = x + denormal_offset - q * s4;
            const float y1 = k * s1 + p * (u + s0);
            const float y2 = k * s2 + p * (s1 + y1);
            const float y3 = k * s3 + p * (s2 + y2);
            float y4 = k * s4 + p * (s3 + y3);
            // Soft cubic limit. Beyond |y4| = 2 sqrt 2 the cubic overshoots its
            // own peak with the wrong sign, and with strong feedback that runs
            // away to infinity; holding the result to the peak keeps it bounded
            // and leaves every smaller value as it was.
            const float limited = y4 - y4 * y4 * y4 * 0.1666666716f;
            y4 = std::clamp(limited, -ladder_limit, ladder_limit) - denormal_offset;
            s0 = x;
            s1 = y1;
            s2 = y2;
            s3 = y3;
            s4 = y4;
        }
        *out = High ? x - s4 : s4;
    }
    filter.s[0] = s0;
    filter.s[1] = s1;
    filter.s[2] = s2;
    filter.s[3] = s3;
    filter.s[4] = s4;
}

}  // namespace

void filter_render(Filter& filter, const float* in, float* out, int n) {
    const int stride = filter.stride;
    switch (filter.mode & 7) {
        case filter_off:
            if (in != out) {
                for (int i = 0; i < n; ++i) out[i * stride] = in[i * stride];
            }
            break;
        case filter_low:
            render_state_variable<filter_low>(filter, in, out, n, stride);
            break;
        case filter_band:
            render_state_variable<filter_band>(filter, in, out, n, stride);
            break;
        case filter_high:
            render_state_variable<filter_high>(filter, in, out, n, stride);
            break;
        case filter_notch:
            render_state_variable<filter_notch>(filter, in, out, n, stride);
            break;
        case filter_all:
            render_state_variable<filter_all>(filter, in, out, n, stride);
            break;
        case filter_ladder_low:
            render_ladder<false>(filter, in, out, n, stride);
            break;
        case filter_ladder_high:
            render_ladder<true>(filter, in, out, n, stride);
            break;
    }
}
