// Several independent recursions side by side: W single-precision lanes (a
// multiple of 4) with the operations the units use, each one rounded exactly
// as the scalar operation, so every lane gives bit for bit what the unit
// computes for it alone. On x86 the lanes are SSE vectors (the baseline
// instruction set there): eight lanes are two independent vectors, so two
// recursions are in flight per instruction slot, sixteen lanes four. Elsewhere they are plain
// arrays, which the compiler may vectorise on its own.
#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SYNTH_LANES_SSE 1
#include <emmintrin.h>
#else
#define SYNTH_LANES_SSE 0
#endif

// The lane operations and the units' per-sample steps are always inlined: a
// call per sample would put the vectors through memory.
#if defined(__GNUC__)
#define LANES_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define LANES_INLINE __forceinline
#else
#define LANES_INLINE inline
#endif

#if SYNTH_LANES_SSE
template <int W>
struct Lanes {
    static constexpr int parts = W / 4;
    __m128 v[parts];
};
template <int W, class Op>
LANES_INLINE Lanes<W> lanes_map(Lanes<W> a, Lanes<W> b, Op op) {
    Lanes<W> r;
    for (int k = 0; k < Lanes<W>::parts; ++k) r.v[k] = op(a.v[k], b.v[k]);
    return r;
}
template <int W>
LANES_INLINE Lanes<W> operator+(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](__m128 x, __m128 y) { return _mm_add_ps(x, y); });
}
template <int W>
LANES_INLINE Lanes<W> operator-(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](__m128 x, __m128 y) { return _mm_sub_ps(x, y); });
}
template <int W>
LANES_INLINE Lanes<W> operator*(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); });
}
template <int W>
LANES_INLINE Lanes<W> lanes_all(float x) {
    Lanes<W> r;
    for (int k = 0; k < Lanes<W>::parts; ++k) r.v[k] = _mm_set1_ps(x);
    return r;
}
template <int W>
LANES_INLINE Lanes<W> lanes_load(const float* p) {
    Lanes<W> r;
    for (int k = 0; k < Lanes<W>::parts; ++k) r.v[k] = _mm_loadu_ps(p + 4 * k);
    return r;
}
template <int W>
LANES_INLINE void lanes_store(float* p, Lanes<W> a) {
    for (int k = 0; k < Lanes<W>::parts; ++k) _mm_storeu_ps(p + 4 * k, a.v[k]);
}
// std::clamp (x, lo, hi): x < lo ? lo : hi < x ? hi : x. maxps (a, b) is
// a > b ? a : b and minps (a, b) is a < b ? a : b, so NaN passes as it does there.
template <int W>
LANES_INLINE Lanes<W> lanes_clamp(Lanes<W> x, float lo, float hi) {
    const __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
    for (int k = 0; k < Lanes<W>::parts; ++k) x.v[k] = _mm_min_ps(h, _mm_max_ps(l, x.v[k]));
    return x;
}
// Sample i of W buffers, one per lane.
template <int W>
LANES_INLINE Lanes<W> lanes_gather(const float* const* buffers, int i) {
    Lanes<W> r;
    for (int k = 0; k < Lanes<W>::parts; ++k) {
        const float* const* b = buffers + 4 * k;
        r.v[k] = _mm_set_ps(b[3][i], b[2][i], b[1][i], b[0][i]);
    }
    return r;
}
template <int W>
LANES_INLINE Lanes<W> operator/(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](__m128 x, __m128 y) { return _mm_div_ps(x, y); });
}
// std::max (a, b): a < b ? b : a, which is maxps (b, a), NaN included.
template <int W>
LANES_INLINE Lanes<W> lanes_max(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](__m128 x, __m128 y) { return _mm_max_ps(y, x); });
}
template <int W>
LANES_INLINE Lanes<W> lanes_sqrt(Lanes<W> a) {
    for (int k = 0; k < Lanes<W>::parts; ++k) a.v[k] = _mm_sqrt_ps(a.v[k]);
    return a;
}
// a < b ? x : y, lane by lane.
template <int W>
LANES_INLINE Lanes<W> lanes_if_less(Lanes<W> a, Lanes<W> b, Lanes<W> x, Lanes<W> y) {
    Lanes<W> r;
    for (int k = 0; k < Lanes<W>::parts; ++k) {
        const __m128 m = _mm_cmplt_ps(a.v[k], b.v[k]);
        r.v[k] = _mm_or_ps(_mm_and_ps(m, x.v[k]), _mm_andnot_ps(m, y.v[k]));
    }
    return r;
}
// A choice per lane: all bits set where set[j] holds.
template <int W>
struct LanesMask {
    __m128 v[W / 4];
};
template <int W>
LANES_INLINE LanesMask<W> lanes_mask(const bool* set) {
    LanesMask<W> m;
    for (int k = 0; k < W / 4; ++k) {
        const bool* b = set + 4 * k;
        m.v[k] = _mm_castsi128_ps(_mm_set_epi32(-b[3], -b[2], -b[1], -b[0]));
    }
    return m;
}
// Lane by lane: where the mask is set a, elsewhere b.
template <int W>
LANES_INLINE Lanes<W> lanes_pick(LanesMask<W> m, Lanes<W> a, Lanes<W> b) {
    Lanes<W> r;
    for (int k = 0; k < W / 4; ++k) {
        r.v[k] = _mm_or_ps(_mm_and_ps(m.v[k], a.v[k]), _mm_andnot_ps(m.v[k], b.v[k]));
    }
    return r;
}
#else
template <int W>
struct Lanes {
    float v[W];
};
template <int W, class Op>
LANES_INLINE Lanes<W> lanes_map(Lanes<W> a, Lanes<W> b, Op op) {
    Lanes<W> r;
    for (int j = 0; j < W; ++j) r.v[j] = op(a.v[j], b.v[j]);
    return r;
}
template <int W>
LANES_INLINE Lanes<W> operator+(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](float x, float y) { return x + y; });
}
template <int W>
LANES_INLINE Lanes<W> operator-(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](float x, float y) { return x - y; });
}
template <int W>
LANES_INLINE Lanes<W> operator*(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](float x, float y) { return x * y; });
}
template <int W>
LANES_INLINE Lanes<W> lanes_all(float x) {
    Lanes<W> r;
    for (float& e : r.v) e = x;
    return r;
}
template <int W>
LANES_INLINE Lanes<W> lanes_load(const float* p) {
    Lanes<W> r;
    for (int j = 0; j < W; ++j) r.v[j] = p[j];
    return r;
}
template <int W>
LANES_INLINE void lanes_store(float* p, Lanes<W> a) {
    for (int j = 0; j < W; ++j) p[j] = a.v[j];
}
template <int W>
LANES_INLINE Lanes<W> lanes_clamp(Lanes<W> x, float lo, float hi) {
    for (float& e : x.v) e = std::clamp(e, lo, hi);
    return x;
}
template <int W>
LANES_INLINE Lanes<W> lanes_gather(const float* const* buffers, int i) {
    Lanes<W> r;
    for (int j = 0; j < W; ++j) r.v[j] = buffers[j][i];
    return r;
}
template <int W>
LANES_INLINE Lanes<W> operator/(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](float x, float y) { return x / y; });
}
template <int W>
LANES_INLINE Lanes<W> lanes_max(Lanes<W> a, Lanes<W> b) {
    return lanes_map(a, b, [](float x, float y) { return std::max(x, y); });
}
template <int W>
LANES_INLINE Lanes<W> lanes_sqrt(Lanes<W> a) {
    for (float& e : a.v) e = std::sqrt(e);
    return a;
}
template <int W>
LANES_INLINE Lanes<W> lanes_if_less(Lanes<W> a, Lanes<W> b, Lanes<W> x, Lanes<W> y) {
    Lanes<W> r;
    for (int j = 0; j < W; ++j) r.v[j] = a.v[j] < b.v[j] ? x.v[j] : y.v[j];
    return r;
}
template <int W>
struct LanesMask {
    bool v[W];
};
template <int W>
LANES_INLINE LanesMask<W> lanes_mask(const bool* set) {
    LanesMask<W> m;
    for (int j = 0; j < W; ++j) m.v[j] = set[j];
    return m;
}
template <int W>
LANES_INLINE Lanes<W> lanes_pick(LanesMask<W> m, Lanes<W> a, Lanes<W> b) {
    Lanes<W> r;
    for (int j = 0; j < W; ++j) r.v[j] = m.v[j] ? a.v[j] : b.v[j];
    return r;
}
#endif

// Lane count of a group of count recursions: 4, or 8 for more than four.
constexpr int lanes_width(int count) {
    return count <= 4 ? 4 : 8;
}
