#include "synth/units/moddelay.h"

#include <cstdlib>
#include <cstring>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

void moddelay_setup(ModDelay& md, const ModDelayParams& params, const SynthRate& rate) {
    md.wet = (params.amount - 64.0f) / 64.0f;
    md.dry = 1.0f - std::abs(md.wet);
    md.feedback = (params.feedback - 64.0f) / 64.0f;
    // Samples per parameter step: 8 for the channel lines, 248 for the master.
    const float per_step = static_cast<float>((md.mask - 1023) / 128);
    md.delay_left = nearest(params.left * per_step);
    md.delay_right = nearest(params.right * per_step);
    // About 0.0198 Hz at 0, 0.633 Hz at 64, 20.27 Hz at 128 (at 44100 Hz).
    md.mod_step = static_cast<uint32_t>(
        nearest(synth_exp2_memo(md.rate_memo, 10.0f * (params.rate / 128.0f - 1.0f)) * 1973915.5f *
                rate.rate_scale));
    md.depth = nearest(params.depth / 128.0f * 1023.0f);
    md.phase_offset =
        2u * static_cast<uint32_t>(nearest((params.phase - 64.0f) / 128.0f * 2147483648.0f));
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

namespace {

#if SYNTH_LANES_SSE
// tri of four phases: the doubled phase, inverted where the top bit is set.
inline __m128i tri_four(__m128i q) {
    return _mm_xor_si128(_mm_slli_epi32(q, 1), _mm_srai_epi32(q, 31));
}

// read_line for four frames of one side, in two steps: where the reads are,
// then the reads. base: each frame's write position minus the base delay (and
// minus one on the right side), unmasked.
struct FourTaps {
    __m128i at;     // each frame's first read, masked
    __m128i whole;  // whole samples of modulation
    __m128 weight;  // 1 - fraction: the second read's share
};

inline FourTaps taps_four(__m128i mask, __m128i base, __m128i modulator, __m128i depth) {
    // The 64-bit products of frames 0 and 2, then of 1 and 3; low halves give
    // the fractions, high halves the whole samples.
    const __m128i even = _mm_mul_epu32(modulator, depth);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(modulator, 32), depth);
    const __m128i first = _mm_unpacklo_epi32(even, odd);   // low 0, low 1, high 0, high 1
    const __m128i second = _mm_unpackhi_epi32(even, odd);  // low 2, low 3, high 2, high 3
    const __m128i low = _mm_unpacklo_epi64(first, second);
    FourTaps t;
    t.whole = _mm_unpackhi_epi64(first, second);
    t.at = _mm_and_si128(_mm_sub_epi32(base, t.whole), mask);
    // phase_frac: the top 23 bits, exact in single precision.
    const __m128 fraction =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(low, 9)), _mm_set1_ps(1.0f / 8388608.0f));
    t.weight = _mm_sub_ps(_mm_set1_ps(1.0f), fraction);
    return t;
}

// The interpolated reads of four taps none of which is the line's last
// sample (so each pair of reads is adjacent): one 64-bit load per frame.
inline __m128 read_four(const float* line, const FourTaps& t) {
    // Positions are below 2^15: the even 16-bit halves hold them.
    const auto pair = [line](int at) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + at));
    };
    const __m128 pairs01 = _mm_castsi128_ps(
        _mm_unpacklo_epi64(pair(_mm_extract_epi16(t.at, 0)), pair(_mm_extract_epi16(t.at, 2))));
    const __m128 pairs23 = _mm_castsi128_ps(
        _mm_unpacklo_epi64(pair(_mm_extract_epi16(t.at, 4)), pair(_mm_extract_epi16(t.at, 6))));
    const __m128 a = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(a, _mm_mul_ps(t.weight, _mm_sub_ps(b, a)));
}

// Lanes set where a side's four frames cannot take the vector form: a read
// distance outside 5..mask, or a first read at the line's end.
inline __m128i unsafe_four(const FourTaps& t, __m128i delay, __m128i mask) {
    const __m128i reach = _mm_add_epi32(t.whole, delay);
    return _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi32(reach, _mm_set1_epi32(5)), _mm_cmpgt_epi32(reach, mask)),
        _mm_cmpeq_epi32(t.at, mask));
}

// Four consecutive line values from position w on.
inline void write_four(float* line, int32_t mask, int32_t w, __m128 values) {
    if (w + 3 <= mask) {
        _mm_storeu_ps(line + w, values);
        return;
    }
    alignas(16) float v[4];
    _mm_store_ps(v, values);
    for (int k = 0; k < 4; ++k) line[(w + k) & mask] = v[k];
}

#endif

}  // namespace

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

// Four frames at a time where every read of the four comes from before the
// first of them. Frame k reads delay + whole samples back from its own write
// position (one more on the right) and the sample after that; with every such
// distance from 5 up to the line's mask, no read meets a value one of the
// four frames writes, so the reads and interpolations of all four can come
// first and the writes after. Elsewhere the frames go one at a time.
void moddelay_render_channel_fast(ModDelay& md, float* buffer, int n) {
    if (md.wet == 0.0f) return;
    ModDelay local = md;
    int i = 0;
#if SYNTH_LANES_SSE
    const uint32_t step = local.mod_step;
    const __m128i mask = _mm_set1_epi32(local.mask), depth = _mm_set1_epi32(local.depth);
    const __m128i frame = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i phase_steps =
        _mm_setr_epi32(0, static_cast<int32_t>(step), static_cast<int32_t>(2u * step),
                       static_cast<int32_t>(3u * step));
    const __m128i offset_right = _mm_set1_epi32(static_cast<int32_t>(local.phase_offset));
    const __m128i delay_left = _mm_set1_epi32(local.delay_left);
    const __m128i delay_right = _mm_set1_epi32(local.delay_right + 1);
    const __m128 dry = _mm_set1_ps(local.dry), wet = _mm_set1_ps(local.wet);
    const __m128 feedback = _mm_set1_ps(local.feedback), offset = _mm_set1_ps(denormal_offset);
    for (; i + 4 <= n; i += 4) {
        float* frames = buffer + 2 * i;
        const int32_t w = local.write_pos;
        const __m128i at = _mm_add_epi32(_mm_set1_epi32(w), frame);
        const __m128i phase =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(local.mod_phase)), phase_steps);
        const FourTaps right = taps_four(mask, _mm_sub_epi32(at, delay_right),
                                         tri_four(_mm_add_epi32(phase, offset_right)), depth);
        const FourTaps left =
            taps_four(mask, _mm_sub_epi32(at, delay_left), tri_four(phase), depth);
        const __m128i near = _mm_or_si128(unsafe_four(right, delay_right, mask),
                                          unsafe_four(left, delay_left, mask));
        if (_mm_movemask_epi8(near) != 0) {
            for (int k = 0; k < 4; ++k) {
                float* f = frames + 2 * k;
                core(local, f[0] + denormal_offset, f[1] + denormal_offset, local.dry, f[0], f[1]);
            }
            continue;
        }
        const __m128 first = _mm_loadu_ps(frames), second = _mm_loadu_ps(frames + 4);
        const __m128 in_left =
            _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)), offset);
        const __m128 in_right =
            _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)), offset);
        const __m128 right_value = read_four(local.line_right, right);
        const __m128 left_value = read_four(local.line_left, left);
        const __m128 out_right =
            _mm_add_ps(_mm_mul_ps(dry, in_right), _mm_mul_ps(wet, right_value));
        write_four(local.line_right, local.mask, w,
                   _mm_add_ps(in_right, _mm_mul_ps(feedback, right_value)));
        const __m128 out_left = _mm_add_ps(_mm_mul_ps(dry, in_left), _mm_mul_ps(wet, left_value));
        write_four(local.line_left, local.mask, w,
                   _mm_add_ps(in_left, _mm_mul_ps(feedback, left_value)));
        _mm_storeu_ps(frames, _mm_unpacklo_ps(out_left, out_right));
        _mm_storeu_ps(frames + 4, _mm_unpackhi_ps(out_left, out_right));
        local.mod_phase += 4u * step;
        local.write_pos = (w + 4) & local.mask;
    }
#endif
    for (; i < n; ++i) {
        float* frame = buffer + 2 * i;
        core(local, frame[0] + denormal_offset, frame[1] + denormal_offset, local.dry, frame[0],
             frame[1]);
    }
    md.mod_phase = local.mod_phase;
    md.write_pos = local.write_pos;
}
