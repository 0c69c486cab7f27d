// Numeric helpers shared by every synthesizer unit, and the per-sample-rate
// constants the engine computes once at initialisation.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Per-sample-rate constants. Each synthesizer instance owns one record,
// computed once by synth_rate_init; units read it through their set-up and
// render calls, so instances at different rates never share anything.
struct SynthRate {
    float pitch_base;        // phase increment of pitch 60 (261.6256 Hz at one cycle = 2^32)
    float rate_scale;        // 44100 / sr: scales cutoffs and rates
    float boost_sin;         // sin(2*pi*150/sr), bass boost
    float boost_cos;         // cos(2*pi*150/sr), bass boost
    float dc_coef;           // 1 - 126/sr, DC filter pole
    int block_length;        // frames per engine block: 128 at 44100 Hz, 140 at 48000 Hz
    float inv_block_length;  // 1 / block_length, amplitude ramps
};

// The engine's block buffers hold this many frames; rates whose block would be
// longer (above 96468 Hz) are not supported.
constexpr int SYNTH_MAX_BLOCK_LENGTH = 280;
constexpr int SYNTH_MAX_SAMPLE_RATE = 96468;

// Computes the constants for the output rate sr in Hz. Returns false, leaving
// the record unchanged, for a rate of 0 or one whose block would not fit
// SYNTH_MAX_BLOCK_LENGTH.
bool synth_rate_init(SynthRate& rate, uint32_t sr);

// The record of a supported rate (tests and tools); 44100 Hz for any other.
SynthRate synth_rate(uint32_t sr);

// Below 44100 Hz the rate_scale factor pushes frequency and damping
// coefficients past the range in which their recursive units are stable (the
// state-variable filters, the noise filter, the reverb's comb low-passes).
// Each such coefficient is held to the value of its parameter's largest
// setting at 44100 Hz; at 44100 Hz and above that bound is never reached, so the
// coefficient is exactly the formula there.
inline float rate_limited(float coefficient, float limit) {
    return coefficient < limit ? coefficient : limit;
}

// Added to signals at the inputs of recursive units to keep them out of
// subnormal numbers: 2^-18.
constexpr float denormal_offset = 3.814697265625e-6f;

// ---------------------------------------------------------------------------
// Float to integer conversion: the integer nearest to x, ties to even; NaN and
// anything outside the signed 32-bit range give INT32_MIN (0x80000000).
// Independent of the current rounding mode.
inline int32_t nearest(float x) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    int32_t i = static_cast<int32_t>(x);  // toward zero, then down to the floor
    if (static_cast<float>(i) > x) --i;
    const float frac = x - static_cast<float>(i);  // exact: within one unit of x
    if (frac > 0.5f || (frac == 0.5f && (i & 1) != 0)) ++i;
    return i;
}

// A phase (one cycle = 2^32) or phase step read as a fraction in [0, 1):
// its top 23 bits.
inline float phase_frac(uint32_t q) {
    return static_cast<float>(q >> 9) * (1.0f / 8388608.0f);
}

// The noise and sample-and-hold random generator: one step of the linear
// congruential sequence (modulo 2^32).
inline uint32_t random_next(uint32_t seed) {
    return seed * 0x0BB38435u + 0x3619636Bu;
}

// exp2 (x): 2^x for any real x (2^frac * 2^trunc), rounded once to single
// precision. Named apart from the C library's exp2.
inline float synth_exp2(float x) {
    return static_cast<float>(std::exp2(static_cast<double>(x)));
}

// The last argument of synth_exp2 at one call site and its result, so that a
// set-up run every block with the same parameter skips the library call. An
// all-zero memo is empty (2^x is never 0 for an argument it can hold).
struct Exp2Memo {
    uint32_t x;  // the argument's bits
    float y;     // synth_exp2 of it; 0: empty
};

// synth_exp2 (x), bit for bit, from the memo when it holds x.
inline float synth_exp2_memo(Exp2Memo& memo, float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (memo.y != 0.0f && memo.x == bits) return memo.y;
    memo.x = bits;
    memo.y = synth_exp2(x);
    return memo.y;
}

// pow (a, t): 2^(t * log2 a), for a > 0.
inline float synth_pow(float a, float t) {
    return static_cast<float>(
        std::exp2(static_cast<double>(t) * std::log2(static_cast<double>(a))));
}

// Single-precision pi constants used by the waveforms.
constexpr float SYNTH_TWO_PI = 6.2831854820f;
constexpr float SYNTH_HALF_PI = 1.5707963705f;
constexpr float SYNTH_PI = 3.1415927410f;

// The shared odd sine polynomial on [-pi/2, pi/2].
inline double sine_poly(double y) {
    const double y2 = y * y;
    return y * (1.0 + y2 * (-0.16666 + y2 * (0.0083143 + y2 * (-0.00018542))));
}

// fast_sin (x): sine of any real x by reduction to [0, 2*pi), folding into
// [-pi/2, pi/2] and the polynomial above (error about 7e-6 plus the
// reduction by a single-precision 2*pi).
inline float fast_sin(float x) {
    const double period = SYNTH_TWO_PI;
    const double xd = static_cast<double>(x);
    double r;
    if (std::fabs(xd) < 1.0e6) {  // the double product is exact enough here
        const double q = xd * (1.0 / period);
        double whole = static_cast<double>(static_cast<int64_t>(q));
        if (whole > q) whole -= 1.0;  // floor
        r = xd - whole * period;
    } else {
        r = std::fmod(xd, period);
    }
    if (r < 0.0) r += period;
    if (r >= period) r -= period;
    double y;
    if (r <= static_cast<double>(SYNTH_HALF_PI)) {
        y = r;
    } else if (r <= 4.7123889923) {
        y = static_cast<double>(SYNTH_PI) - r;
    } else {
        y = r - period;
    }
    return static_cast<float>(sine_poly(y));
}

// fast_atan (x): rational arctangent, one form below |x| = 1 and one above.
inline float fast_atan(float x) {
    const double a = std::fabs(static_cast<double>(x));
    const double s = x < 0.0f ? -1.0 : 1.0;
    const double a2 = a * a;
    double r;
    if (a < 1.0) {
        r = a * (1.0 + 0.43157974 * a2) / (1.0 + a2 * (0.76443945 + 0.05831938 * a2));
    } else {
        r = 1.5707963267948966 + a * (-0.431597974 - a2) / (0.05831938 + a2 * (0.76443945 + a2));
    }
    return static_cast<float>(s * r);
}

// ---------------------------------------------------------------------------
// Floating-point mode of the engine's entry points: on construction saves the
// caller's environment, masks all exceptions, clears the flags and selects
// round to nearest; on destruction restores the caller's environment. (On
// x86-64 arithmetic is SSE, already single precision for floats.)
struct FpModeGuard {
    FpModeGuard();
    ~FpModeGuard();
    FpModeGuard(const FpModeGuard&) = delete;
    FpModeGuard& operator=(const FpModeGuard&) = delete;

    std::fenv_t saved;
};
