#include "synth/units/filter.h"

#include <algorithm>
#include <type_traits>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

namespace {

float cutoff_exponent(float cutoff) {
    return 10.0f * (cutoff / 128.0f - 1.0f);
}

// Cutoff 128 gives 1 at 44100 Hz; beyond 1 the state-variable filter with
// little resonance and the ladder's first stage lose stability.
float cutoff_coef(float power, const SynthRate& rate) {
    return rate_limited(power * rate.rate_scale, 1.0f);
}

}  // namespace

float filter_cutoff_coef(float cutoff, const SynthRate& rate) {
    return cutoff_coef(synth_exp2(cutoff_exponent(cutoff)), rate);
}

void filter_setup(Filter& filter, const FilterParams& params, const SynthRate& rate) {
    filter.mode = nearest(params.mode);
    const float g =
        cutoff_coef(synth_exp2_memo(filter.cutoff_memo, cutoff_exponent(params.cutoff)), rate);
    const float resonance = params.resonance / 128.0f;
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

int filter_kind(int32_t mode) {
    const int32_t m = mode & 7;
    if (m == filter_off) return filter_kind_off;
    return m < filter_ladder_low ? filter_kind_state_variable : filter_kind_ladder;
}

void filter_reset(Filter& filter) {
    filter.low = 0.0f;
    filter.band = 0.0f;
    for (float& s : filter.s) s = 0.0f;
    filter.stride = 1;
    filter.cutoff_memo = Exp2Memo{};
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

// One field of every lane's filter; lanes beyond count repeat lane 0, so that
// they compute ordinary values (never subnormal or NaN ones of their own).
template <int W, class Field>
Lanes<W> gather(Filter* const* filters, int count, Field field) {
    alignas(16) float v[W];
    for (int j = 0; j < W; ++j) v[j] = field(*filters[j < count ? j : 0]);
    return lanes_load<W>(v);
}

template <int W, class Field>
void scatter(Filter* const* filters, int count, Lanes<W> value, Field field) {
    alignas(16) float v[W];
    lanes_store<W>(v, value);
    for (int j = 0; j < count; ++j) field(*filters[j]) = v[j];
}

// Mode 0: passes the input.
template <int W>
struct OffLanes {
    void load(Filter* const*, int) {}
    void save(Filter* const*, int) const {}
    LANES_INLINE Lanes<W> step(Lanes<W> x) { return x; }
};

// Lane j set where lane j's filter (or lane 0's, beyond count) has the mode.
template <int W>
LanesMask<W> mode_mask(Filter* const* fs, int count, int32_t mode) {
    bool set[W];
    for (int j = 0; j < W; ++j) set[j] = (fs[j < count ? j : 0]->mode & 7) == mode;
    return lanes_mask<W>(set);
}

// The mode every lane's filter (or lane 0's, beyond count) has, or -1 where
// they differ.
template <int W>
int32_t shared_mode(Filter* const* fs, int count) {
    const int32_t mode = fs[0]->mode & 7;
    for (int j = 1; j < count; ++j) {
        if ((fs[j]->mode & 7) != mode) return -1;
    }
    return mode;
}

// The state-variable filter of render_state_variable, one step per sample;
// the lanes may differ in mode (1..5), each giving its own response.
template <int W>
struct StateVariableLanes {
    Lanes<W> f, r, low, band;
    int32_t mode;  // of every lane, or -1 where they differ
    // Where they differ, each response is a sum (high + band) + low with the
    // terms it leaves out replaced by -0, which leaves every value unchanged
    // when added (-0 + -0 is -0, -0 + 0 is 0).
    LanesMask<W> has_high, has_band, has_low;

    void load(Filter* const* fs, int count) {
        f = gather<W>(fs, count, [](Filter& x) { return x.f; });
        r = gather<W>(fs, count, [](Filter& x) { return x.r; });
        low = gather<W>(fs, count, [](Filter& x) { return x.low; });
        band = gather<W>(fs, count, [](Filter& x) { return x.band; });
        mode = shared_mode<W>(fs, count);
        bool high_in[W], band_in[W], low_in[W];
        for (int j = 0; j < W; ++j) {
            const int32_t m = fs[j < count ? j : 0]->mode & 7;
            high_in[j] = m == filter_high || m == filter_notch || m == filter_all;
            band_in[j] = m == filter_band || m == filter_all;
            low_in[j] = m == filter_low || m == filter_notch || m == filter_all;
        }
        has_high = lanes_mask<W>(high_in);
        has_band = lanes_mask<W>(band_in);
        has_low = lanes_mask<W>(low_in);
    }
    void save(Filter* const* fs, int count) const {
        scatter<W>(fs, count, low, [](Filter& x) -> float& { return x.low; });
        scatter<W>(fs, count, band, [](Filter& x) -> float& { return x.band; });
    }
    LANES_INLINE Lanes<W> step(Lanes<W> in) {
        const Lanes<W> offset = lanes_all<W>(denormal_offset);
        const Lanes<W> x = in + offset;
        low = low + band * f - offset;
        Lanes<W> high = x - band * r - low;
        band = band + high * f;
        low = low + band * f;
        high = x - band * r - low;
        band = band + high * f;
        switch (mode) {
            case filter_low:
                return low;
            case filter_band:
                return band;
            case filter_high:
                return high;
            case filter_notch:
                return high + low;
            case filter_all:
                return high + band + low;
            default: {
                const Lanes<W> none = lanes_all<W>(-0.0f);
                return (lanes_pick(has_high, high, none) + lanes_pick(has_band, band, none)) +
                       lanes_pick(has_low, low, none);
            }
        }
    }
};

// The ladder of render_ladder, one step (two half steps) per sample; the
// lanes may differ in mode (low-pass or its complement).
template <int W>
struct LadderLanes {
    Lanes<W> k, p, q, s[5];
    int32_t mode;  // of every lane, or -1 where they differ
    LanesMask<W> is_high;

    void load(Filter* const* fs, int count) {
        k = gather<W>(fs, count, [](Filter& x) { return x.k; });
        p = gather<W>(fs, count, [](Filter& x) { return x.p; });
        q = gather<W>(fs, count, [](Filter& x) { return x.q; });
        for (int i = 0; i < 5; ++i) s[i] = gather<W>(fs, count, [i](Filter& x) { return x.s[i]; });
        mode = shared_mode<W>(fs, count);
        is_high = mode_mask<W>(fs, count, filter_ladder_high);
    }
    void save(Filter* const* fs, int count) const {
        for (int i = 0; i < 5; ++i) {
            scatter<W>(fs, count, s[i], [i](Filter& x) -> float& { return x.s[i]; });
        }
    }
    LANES_INLINE Lanes<W> step(Lanes<W> x) {
        const Lanes<W> offset = lanes_all<W>(denormal_offset);
        const Lanes<W> third = lanes_all<W>(0.1666666716f);
        for (int half = 0; half < 2; ++half) {
            const Lanes<W> u = x + offset - q * s[4];
            const Lanes<W> y1 = k * s[1] + p * (u + s[0]);
            const Lanes<W> y2 = k * s[2] + p * (s[1] + y1);
            const Lanes<W> y3 = k * s[3] + p * (s[2] + y2);
            const Lanes<W> y4 = k * s[4] + p * (s[3] + y3);
            const Lanes<W> limited = y4 - y4 * y4 * y4 * third;
            s[0] = x;
            s[1] = y1;
            s[2] = y2;
            s[3] = y3;
            s[4] = lanes_clamp(limited, -ladder_limit, ladder_limit) - offset;
        }
        if (mode == filter_ladder_low) return s[4];
        if (mode == filter_ladder_high) return x - s[4];
        return lanes_pick(is_high, x - s[4], s[4]);
    }
};

// Calls fn with the lane filter of a kind.
template <int W, class Fn>
void with_lanes(int32_t mode, Fn&& fn) {
    switch (filter_kind(mode)) {
        case filter_kind_off:
            return fn(OffLanes<W>{});
        case filter_kind_state_variable:
            return fn(StateVariableLanes<W>{});
        default:
            return fn(LadderLanes<W>{});
    }
}

template <int W>
void render_lanes(Filter* const* first, int count, float* lanes, int n) {
    with_lanes<W>(first[0]->mode, [&](auto a) {
        a.load(first, count);
        for (int i = 0; i < n; ++i) {
            float* at = lanes + W * i;
            lanes_store<W>(at, a.step(lanes_load<W>(at)));
        }
        a.save(first, count);
    });
}

template <int W>
void render_lanes_serial(Filter* const* first, Filter* const* second, int count, float* lanes,
                         int n) {
    with_lanes<W>(first[0]->mode, [&](auto a) {
        with_lanes<W>(second[0]->mode, [&](auto b) {
            a.load(first, count);
            b.load(second, count);
            // The second filter's step on sample i overlaps the first filter's
            // step on sample i + 1.
            for (int i = 0; i < n; ++i) {
                float* at = lanes + W * i;
                lanes_store<W>(at, b.step(a.step(lanes_load<W>(at))));
            }
            a.save(first, count);
            b.save(second, count);
        });
    });
}

template <int W>
void render_lanes_parallel(Filter* const* first, Filter* const* second, const float* gain1,
                           const float* gain2, int count, float* lanes, int n) {
    alignas(16) float g1[W], g2[W];
    for (int j = 0; j < W; ++j) {
        g1[j] = gain1[j < count ? j : 0];
        g2[j] = gain2[j < count ? j : 0];
    }
    const Lanes<W> gain_first = lanes_load<W>(g1), gain_second = lanes_load<W>(g2);
    with_lanes<W>(first[0]->mode, [&](auto a) {
        with_lanes<W>(second[0]->mode, [&](auto b) {
            a.load(first, count);
            b.load(second, count);
            for (int i = 0; i < n; ++i) {
                float* at = lanes + W * i;
                const Lanes<W> x = lanes_load<W>(at);
                const Lanes<W> y2 = b.step(x);
                const Lanes<W> y1 = a.step(x);
                lanes_store<W>(at, y1 * gain_first + y2 * gain_second);
            }
            a.save(first, count);
            b.save(second, count);
        });
    });
}

template <int Wa, int Wb>
void render_lanes_two(Filter* const* a, int count_a, float* lanes_a, Filter* const* b, int count_b,
                      float* lanes_b, int n) {
    with_lanes<Wa>(a[0]->mode, [&](auto fa) {
        with_lanes<Wb>(b[0]->mode, [&](auto fb) {
            fa.load(a, count_a);
            fb.load(b, count_b);
            // Two independent recursions: one fills the other's latency.
            for (int i = 0; i < n; ++i) {
                float* at_a = lanes_a + Wa * i;
                float* at_b = lanes_b + Wb * i;
                lanes_store<Wa>(at_a, fa.step(lanes_load<Wa>(at_a)));
                lanes_store<Wb>(at_b, fb.step(lanes_load<Wb>(at_b)));
            }
            fa.save(a, count_a);
            fb.save(b, count_b);
        });
    });
}

}  // namespace

namespace {

// Calls fn with the lane count of a group of count filters as a constant.
template <class Fn>
void with_width(int count, Fn&& fn) {
    switch (filter_lane_width(count)) {
        case 4:
            return fn(std::integral_constant<int, 4>{});
        case 8:
            return fn(std::integral_constant<int, 8>{});
        default:
            return fn(std::integral_constant<int, 16>{});
    }
}

}  // namespace

void filter_render_lanes_two(Filter* const* a, int count_a, float* lanes_a, Filter* const* b,
                             int count_b, float* lanes_b, int n) {
    with_width(count_a, [&](auto wa) {
        with_width(count_b, [&](auto wb) {
            render_lanes_two<wa(), wb()>(a, count_a, lanes_a, b, count_b, lanes_b, n);
        });
    });
}

void filter_render_lanes(Filter* const* first, int count, float* lanes, int n) {
    with_width(count, [&](auto w) { render_lanes<w()>(first, count, lanes, n); });
}

void filter_render_lanes_serial(Filter* const* first, Filter* const* second, int count,
                                float* lanes, int n) {
    with_width(count, [&](auto w) { render_lanes_serial<w()>(first, second, count, lanes, n); });
}

void filter_render_lanes_parallel(Filter* const* first, Filter* const* second, const float* gain1,
                                  const float* gain2, int count, float* lanes, int n) {
    with_width(count, [&](auto w) {
        render_lanes_parallel<w()>(first, second, gain1, gain2, count, lanes, n);
    });
}
