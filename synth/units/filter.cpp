#include "synth/units/filter.h"

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#endif

#include "synth/units/numeric.h"

float filter_cutoff_coef(float cutoff) {
    // Cutoff 128 gives 1 at 44100 Hz; beyond 1 the state-variable filter with
    // little resonance and the ladder's first stage lose stability.
    return rate_limited(synth_exp2(10.0f * (cutoff / 128.0f - 1.0f)) * rate_scale, 1.0f);
}

void filter_setup(Filter& filter, const float* params) {
    filter.mode = nearest(params[0]);
    const float g = filter_cutoff_coef(params[1]);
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

// ---------------------------------------------------------------------------
// Filters side by side.

namespace {

// Four single-precision values and the operations the filters use, each one
// rounded exactly as the scalar operation. SSE on x86 (the baseline there);
// elsewhere plain arrays, which the compiler may vectorise on its own.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
struct Lanes {
    __m128 v;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline Lanes operator*(Lanes a, Lanes b) {
    return {_mm_mul_ps(a.v, b.v)};
}
inline Lanes lanes_all(float x) {
    return {_mm_set1_ps(x)};
}
inline Lanes lanes_load(const float* p) {
    return {_mm_loadu_ps(p)};
}
inline void lanes_store(float* p, Lanes a) {
    _mm_storeu_ps(p, a.v);
}
// std::clamp (x, lo, hi): x < lo ? lo : hi < x ? hi : x. maxps (a, b) is
// a > b ? a : b and minps (a, b) is a < b ? a : b, so NaN passes as it does there.
inline Lanes lanes_clamp(Lanes x, float lo, float hi) {
    return {_mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), x.v))};
}
#else
struct Lanes {
    float v[filter_lanes];
};
template <class Op>
inline Lanes lanes_map(Lanes a, Lanes b, Op op) {
    Lanes r;
    for (int j = 0; j < filter_lanes; ++j) r.v[j] = op(a.v[j], b.v[j]);
    return r;
}
inline Lanes operator+(Lanes a, Lanes b) {
    return lanes_map(a, b, [](float x, float y) { return x + y; });
}
inline Lanes operator-(Lanes a, Lanes b) {
    return lanes_map(a, b, [](float x, float y) { return x - y; });
}
inline Lanes operator*(Lanes a, Lanes b) {
    return lanes_map(a, b, [](float x, float y) { return x * y; });
}
inline Lanes lanes_all(float x) {
    return Lanes{{x, x, x, x}};
}
inline Lanes lanes_load(const float* p) {
    return Lanes{{p[0], p[1], p[2], p[3]}};
}
inline void lanes_store(float* p, Lanes a) {
    for (int j = 0; j < filter_lanes; ++j) p[j] = a.v[j];
}
inline Lanes lanes_clamp(Lanes x, float lo, float hi) {
    for (float& e : x.v) e = std::clamp(e, lo, hi);
    return x;
}
#endif

// One field of every lane's filter; lanes beyond count repeat lane 0, so that
// they compute ordinary values (never subnormal or NaN ones of their own).
template <class Field>
Lanes gather(Filter* const* filters, int count, Field field) {
    alignas(16) float v[filter_lanes];
    for (int j = 0; j < filter_lanes; ++j) v[j] = field(*filters[j < count ? j : 0]);
    return lanes_load(v);
}

template <class Field>
void scatter(Filter* const* filters, int count, Lanes value, Field field) {
    alignas(16) float v[filter_lanes];
    lanes_store(v, value);
    for (int j = 0; j < count; ++j) field(*filters[j]) = v[j];
}

// Mode 0: passes the input.
struct OffLanes {
    void load(Filter* const*, int) {}
    void save(Filter* const*, int) const {}
    Lanes step(Lanes x) { return x; }
};

// The state-variable filter of render_state_variable, one step per sample.
template <int Mode>
struct StateVariableLanes {
    Lanes f, r, low, band;

    void load(Filter* const* fs, int count) {
        f = gather(fs, count, [](Filter& x) { return x.f; });
        r = gather(fs, count, [](Filter& x) { return x.r; });
        low = gather(fs, count, [](Filter& x) { return x.low; });
        band = gather(fs, count, [](Filter& x) { return x.band; });
    }
    void save(Filter* const* fs, int count) const {
        scatter(fs, count, low, [](Filter& x) -> float& { return x.low; });
        scatter(fs, count, band, [](Filter& x) -> float& { return x.band; });
    }
    Lanes step(Lanes in) {
        const Lanes offset = lanes_all(denormal_offset);
        const Lanes x = in + offset;
        low = low + band * f - offset;
        Lanes high = x - band * r - low;
        band = band + high * f;
        low = low + band * f;
        high = x - band * r - low;
        band = band + high * f;
        if constexpr (Mode == filter_low) return low;
        if constexpr (Mode == filter_band) return band;
        if constexpr (Mode == filter_high) return high;
        if constexpr (Mode == filter_notch) return high + low;
        if constexpr (Mode == filter_all) return high + band + low;
    }
};

// The ladder of render_ladder, one step (two half steps) per sample.
template <bool High>
struct LadderLanes {
    Lanes k, p, q, s[5];

    void load(Filter* const* fs, int count) {
        k = gather(fs, count, [](Filter& x) { return x.k; });
        p = gather(fs, count, [](Filter& x) { return x.p; });
        q = gather(fs, count, [](Filter& x) { return x.q; });
        for (int i = 0; i < 5; ++i) s[i] = gather(fs, count, [i](Filter& x) { return x.s[i]; });
    }
    void save(Filter* const* fs, int count) const {
        for (int i = 0; i < 5; ++i) {
            scatter(fs, count, s[i], [i](Filter& x) -> float& { return x.s[i]; });
        }
    }
    Lanes step(Lanes x) {
        const Lanes offset = lanes_all(denormal_offset);
        const Lanes third = lanes_all(0.1666666716f);
        for (int half = 0; half < 2; ++half) {
            const Lanes u = x + offset - q * s[4];
            const Lanes y1 = k * s[1] + p * (u + s[0]);
            const Lanes y2 = k * s[2] + p * (s[1] + y1);
            const Lanes y3 = k * s[3] + p * (s[2] + y2);
            const Lanes y4 = k * s[4] + p * (s[3] + y3);
            const Lanes limited = y4 - y4 * y4 * y4 * third;
            s[0] = x;
            s[1] = y1;
            s[2] = y2;
            s[3] = y3;
            s[4] = lanes_clamp(limited, -ladder_limit, ladder_limit) - offset;
        }
        return High ? x - s[4] : s[4];
    }
};

// Calls fn with the lane filter of a mode.
template <class Fn>
void with_lanes(int32_t mode, Fn&& fn) {
    switch (mode & 7) {
        case filter_off:
            return fn(OffLanes{});
        case filter_low:
            return fn(StateVariableLanes<filter_low>{});
        case filter_band:
            return fn(StateVariableLanes<filter_band>{});
        case filter_high:
            return fn(StateVariableLanes<filter_high>{});
        case filter_notch:
            return fn(StateVariableLanes<filter_notch>{});
        case filter_all:
            return fn(StateVariableLanes<filter_all>{});
        case filter_ladder_low:
            return fn(LadderLanes<false>{});
        default:
            return fn(LadderLanes<true>{});
    }
}

}  // namespace

void filter_render_lanes(Filter* const* first, int count, float* lanes, int n) {
    with_lanes(first[0]->mode, [&](auto a) {
        a.load(first, count);
        for (int i = 0; i < n; ++i) {
            float* at = lanes + filter_lanes * i;
            lanes_store(at, a.step(lanes_load(at)));
        }
        a.save(first, count);
    });
}

void filter_render_lanes_serial(Filter* const* first, Filter* const* second, int count,
                                float* lanes, int n) {
    with_lanes(first[0]->mode, [&](auto a) {
        with_lanes(second[0]->mode, [&](auto b) {
            a.load(first, count);
            b.load(second, count);
            // The second filter's step on sample i overlaps the first filter's
            // step on sample i + 1.
            for (int i = 0; i < n; ++i) {
                float* at = lanes + filter_lanes * i;
                lanes_store(at, b.step(a.step(lanes_load(at))));
            }
            a.save(first, count);
            b.save(second, count);
        });
    });
}

void filter_render_lanes_parallel(Filter* const* first, Filter* const* second, const float* gain1,
                                  const float* gain2, int count, float* lanes, int n) {
    alignas(16) float g1[filter_lanes], g2[filter_lanes];
    for (int j = 0; j < filter_lanes; ++j) {
        g1[j] = gain1[j < count ? j : 0];
        g2[j] = gain2[j < count ? j : 0];
    }
    const Lanes gain_first = lanes_load(g1), gain_second = lanes_load(g2);
    with_lanes(first[0]->mode, [&](auto a) {
        with_lanes(second[0]->mode, [&](auto b) {
            a.load(first, count);
            b.load(second, count);
            for (int i = 0; i < n; ++i) {
                float* at = lanes + filter_lanes * i;
                const Lanes x = lanes_load(at);
                const Lanes y2 = b.step(x);
                const Lanes y1 = a.step(x);
                lanes_store(at, y1 * gain_first + y2 * gain_second);
            }
            a.save(first, count);
            b.save(second, count);
        });
    });
}
