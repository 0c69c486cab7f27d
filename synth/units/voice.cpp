/*
 * Renders synthesizer voices. voice_setup turns parameters into pan gains, transpose, routing and
 * filter balance. voice_tick steps envelopes and LFOs and sets the per-sample amplitude step
 * toward env[0]'s output. A voice is rendered alone through voice_render, or in batches:
 * voice_render_signals produces unramped mono signals, and then either voice_mix_all ramps and
 * pans them, or voice_ramp_signals followed by voice_pan_all does the same in two passes. Batching
 * groups voices whose routing and filter kinds match so that their filters run side by side in
 * lanes, packed by to_lanes and unpacked by from_lanes. Every mixing path advances voice.amp by
 * amp_step per sample and stores the final value back.
 */
#include "synth/units/voice.h"

#include <algorithm>
#include <cmath>

#include "synth/units/lanes.h"
#include "synth/units/numeric.h"

void voice_setup(Voice& voice, const VoiceParams& v, const SynthRate& rate) {
    // Equal-power pan: pan 64 gives about 0.707 on both sides, pan 0 gives left 1 and right 0, and
    // pan 127 gives a left gain of about 0.088.
    voice.pan_left = std::sqrt(1.0f - v.pan / 128.0f);
    voice.pan_right = std::sqrt(v.pan / 128.0f);
    // Transpose is centred on 64: note 60 with transpose 76 gives pitch 72.
    voice.transpose = v.transpose - 64.0f;
    const float pitch = static_cast<float>(voice.note) + voice.transpose;
    for (Oscillator& osc : voice.osc) osc.pitch = pitch;
    voice.routing = nearest(v.routing);
    voice.key_sync = nearest(v.note_start);

    // The branch follows the rounded offset. balance 32 gives -0.5, so filter 2 runs at 0.5 and
    // filter 1 at 1; balance 96 gives filter 1 0.5 and filter 2 1.
    const float balance = (v.balance - 64.0f) / 64.0f;
    if (nearest(v.balance - 64.0f) < 0) {
        voice.filter1_gain = 1.0f;
        voice.filter2_gain = 1.0f + balance;
    } else {
        voice.filter1_gain = 1.0f - balance;
        voice.filter2_gain = 1.0f;
    }

    for (int i = 0; i < 3; ++i) osc_setup(voice.osc[i], v.osc[i], rate);
    env_setup(voice.env[0], v.env[0]);
    env_setup(voice.env[1], v.env[1]);
    filter_setup(voice.filter[0], v.filter[0], rate);
    filter_setup(voice.filter[1], v.filter[1], rate);
    lfo_setup(voice.lfo[0], v.lfo[0]);
    lfo_setup(voice.lfo[1], v.lfo[1]);
    dist_setup(voice.dist, v.dist, rate);
}

void voice_tick(Voice& voice, const SynthRate& rate) {
    env_tick(voice.env[0], voice.gate);
    env_tick(voice.env[1], voice.gate);
    lfo_tick(voice.lfo[0]);
    lfo_tick(voice.lfo[1]);
    // The envelopes step first, so the ramp aims at their new output. For example, amp 0, output
    // 64 and inv_block_length 1/256 give a step of 0.5/256 per sample.
    voice.amp_step = (voice.env[0].output / 128.0f - voice.amp) * rate.inv_block_length;
}

namespace {

enum Routing { routing_single, routing_serial, routing_parallel };

Routing routing_of(const Voice& voice) {
    // Routing 0 is single and 2 is parallel; every other value is serial.
    if (voice.routing == 0) return routing_single;
    return voice.routing == 2 ? routing_parallel : routing_serial;
}

// The three oscillators into the buffer, from silence.
void render_oscillators(Voice& voice, float* buffer, int n, const VoiceBuffers& buffers) {
    for (int i = 0; i < n; ++i) buffer[i] = 0.0f;
    for (Oscillator& osc : voice.osc) osc_render(osc, buffer, n, buffers.aux_a, buffers.aux_b);
}

// The finished mono signal through the amplitude ramp and the pan gains into
// the channel's stereo buffer.
void mix_into(Voice& voice, const float* buffer, float* channel, int n) {
    // Each sample uses amp before it is stepped, so the first uses voice.amp. The value stored
    // back is amp after n steps.
    float amp = voice.amp;
    const float step = voice.amp_step, left = voice.pan_left, right = voice.pan_right;
    for (int i = 0; i < n; ++i) {
        const float s = buffer[i] * amp;
        amp += step;
        channel[2 * i] += s * left + denormal_offset;
        channel[2 * i + 1] += s * right + denormal_offset;
    }
    voice.amp = amp;
}

// Lane j of every group of width values in lanes is buffers[j]; lanes beyond
// count repeat buffer 0. Four samples of four lanes at a time are one 4 x 4
// transpose.
void to_lanes(float* const* buffers, int count, float* lanes, int n) {
    // Layout: lanes[width * i + j] is sample i of buffer j. With width 4 and count 3, each sample
    // holds buffers 0, 1, 2 and 0 again; the padding lanes give the vector code valid reads.
    const int width = filter_lane_width(count);
    const float* from[FILTER_LANES];
    for (int j = 0; j < width; ++j) from[j] = buffers[j < count ? j : 0];
    int i = 0;
#if SYNTH_LANES_SSE
    // Steps of four voices read from[q..q+3], so this path relies on width being a multiple of 4.
    // The scalar loop then takes the last n % 4 samples.
    for (; i + 4 <= n; i += 4) {
        for (int q = 0; q < width; q += 4) {
            __m128 r0 = _mm_loadu_ps(from[q] + i), r1 = _mm_loadu_ps(from[q + 1] + i);
            __m128 r2 = _mm_loadu_ps(from[q + 2] + i), r3 = _mm_loadu_ps(from[q + 3] + i);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float* at = lanes + width * i + q;
            _mm_storeu_ps(at, r0);
            _mm_storeu_ps(at + width, r1);
            _mm_storeu_ps(at + 2 * width, r2);
            _mm_storeu_ps(at + 3 * width, r3);
        }
    }
#endif
    for (; i < n; ++i) {
        for (int j = 0; j < width; ++j) lanes[width * i + j] = from[j][i];
    }
}

void from_lanes(const float* lanes, float* const* buffers, int count, int n) {
    const int width = filter_lane_width(count);
    int i = 0;
#if SYNTH_LANES_SSE
    for (; i + 4 <= n; i += 4) {
        // Only the first count lanes go back to their buffers; padding lanes are dropped.
        for (int q = 0; q < count; q += 4) {
            const float* at = lanes + width * i + q;
            __m128 r0 = _mm_loadu_ps(at), r1 = _mm_loadu_ps(at + width);
            __m128 r2 = _mm_loadu_ps(at + 2 * width), r3 = _mm_loadu_ps(at + 3 * width);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[4] = {r0, r1, r2, r3};
            for (int k = 0; k < 4 && q + k < count; ++k) _mm_storeu_ps(buffers[q + k] + i, rows[k]);
        }
    }
#endif
    for (; i < n; ++i) {
        for (int j = 0; j < count; ++j) buffers[j][i] = lanes[width * i + j];
    }
}

// The filters of count (1..FILTER_LANES) voices whose filters match, in their
// routing, side by side, in place on the buffers.
void render_filters_group(Voice* const* voices, int count, float* const* buffers, int n) {
    // Groups are built with voice_filters_match, so the first voice's routing holds for every
    // member.
    const Routing routing = routing_of(*voices[0]);
    // A lone voice with one filter gains nothing from the lanes.
    if (count == 1 && routing == routing_single) {
        filter_render(voices[0]->filter[0], buffers[0], buffers[0], n);
        return;
    }
    // Stack space for FILTER_LANES lanes of a whole block, so n must not exceed
    // SYNTH_MAX_BLOCK_LENGTH.
    alignas(16) float lanes[FILTER_LANES * SYNTH_MAX_BLOCK_LENGTH];
    Filter* first[FILTER_LANES];
    Filter* second[FILTER_LANES];
    float gain1[FILTER_LANES], gain2[FILTER_LANES];
    // Each voice keeps its own balance gains, which parallel routing applies per lane.
    for (int j = 0; j < count; ++j) {
        first[j] = &voices[j]->filter[0];
        second[j] = &voices[j]->filter[1];
        gain1[j] = voices[j]->filter1_gain;
        gain2[j] = voices[j]->filter2_gain;
    }
    to_lanes(buffers, count, lanes, n);
    switch (routing) {
        case routing_single:
            filter_render_lanes(first, count, lanes, n);
            break;
        case routing_serial:
            filter_render_lanes_serial(first, second, count, lanes, n);
            break;
        case routing_parallel:
            filter_render_lanes_parallel(first, second, gain1, gain2, count, lanes, n);
            break;
    }
    from_lanes(lanes, buffers, count, n);
}

// Oscillator slot k of every voice, after slots 0..k-1: the noise generators
// side by side, the other waveforms one voice at a time.
void render_oscillator_slot(Voice* const* voices, int count, float* const* signals, int k, int n,
                            const VoiceBuffers& buffers) {
    Oscillator* noise[VOICE_BATCH_MAX];
    float* noise_out[VOICE_BATCH_MAX];
    int noises = 0;
    for (int j = 0; j < count; ++j) {
        Oscillator& osc = voices[j]->osc[k];
        // The low three bits of mode select the waveform tested here.
        if ((osc.mode & 7) == osc_noise) {
            noise[noises] = &osc;
            noise_out[noises++] = signals[j];
        } else {
            osc_render_fast(osc, signals[j], n, buffers.aux_a, buffers.aux_b);
        }
    }
    // Called even when no voice in the slot is a noise generator, with a count of 0.
    osc_render_noise_group(noise, noise_out, noises, n);
}

// Voices whose filters match, up to FILTER_LANES of them.
struct FilterGroup {
    Voice* members[FILTER_LANES];
    float* signals[FILTER_LANES];
    int size;
};

// Two groups of single filters in one pass, so that one group's recursion
// runs in the other's latency.
void render_single_pair(const FilterGroup& a, const FilterGroup& b, int n) {
    alignas(16) float lanes_a[FILTER_LANES * SYNTH_MAX_BLOCK_LENGTH];
    alignas(16) float lanes_b[FILTER_LANES * SYNTH_MAX_BLOCK_LENGTH];
    Filter* first_a[FILTER_LANES];
    Filter* first_b[FILTER_LANES];
    for (int j = 0; j < a.size; ++j) first_a[j] = &a.members[j]->filter[0];
    for (int j = 0; j < b.size; ++j) first_b[j] = &b.members[j]->filter[0];
    to_lanes(a.signals, a.size, lanes_a, n);
    to_lanes(b.signals, b.size, lanes_b, n);
    filter_render_lanes_two(first_a, a.size, lanes_a, first_b, b.size, lanes_b, n);
    from_lanes(lanes_a, a.signals, a.size, n);
    from_lanes(lanes_b, b.signals, b.size, n);
}

// The longest recursion first (the ladder's), then the fuller groups.
bool runs_longer(const FilterGroup& a, const FilterGroup& b) {
    // Ladder groups sort first, and among groups of equal kind the larger group comes first.
    const bool ladder_a = filter_kind(a.members[0]->filter[0].mode) == filter_kind_ladder;
    const bool ladder_b = filter_kind(b.members[0]->filter[0].mode) == filter_kind_ladder;
    if (ladder_a != ladder_b) return ladder_a;
    return a.size > b.size;
}

// Every voice's filters, voices with matching filters side by side, up to
// FILTER_LANES at a time. Groups in single routing run two at a time; an off
// filter passes its input, so such groups have nothing to do.
void render_filters(Voice* const* voices, int count, float* const* signals, int n) {
    // done keeps a voice from joining two groups. Each voice not yet placed starts a group and
    // gathers every later voice that matches it, emitting a group whenever it fills.
    bool done[VOICE_BATCH_MAX] = {};
    FilterGroup singles[VOICE_BATCH_MAX];
    int single_count = 0;
    FilterGroup group;
    // Serial and parallel groups render at once. Single groups are saved for pairing, and a single
    // group whose filter is off is dropped.
    auto emit = [&]() {
        const Voice& voice = *group.members[0];
        if (routing_of(voice) != routing_single) {
            render_filters_group(group.members, group.size, group.signals, n);
        } else if (filter_kind(voice.filter[0].mode) != filter_kind_off) {
            singles[single_count++] = group;
        }
        group.size = 0;
    };
    for (int j = 0; j < count; ++j) {
        if (done[j]) continue;
        group.size = 0;
        for (int m = j; m < count; ++m) {
            if (done[m] || !voice_filters_match(*voices[j], *voices[m])) continue;
            done[m] = true;
            group.members[group.size] = voices[m];
            group.signals[group.size++] = signals[m];
            if (group.size == FILTER_LANES) emit();
        }
        if (group.size > 0) emit();
    }
    // After sorting, neighbouring groups are paired, so ladders pair with ladders and full groups
    // with full groups. An odd group left at the end renders alone.
    std::sort(singles, singles + single_count, runs_longer);  // allocates nothing
    int i = 0;
    for (; i + 1 < single_count; i += 2) render_single_pair(singles[i], singles[i + 1], n);
    if (i < single_count) {
        render_filters_group(singles[i].members, singles[i].size, singles[i].signals, n);
    }
}

}  // namespace

void voice_render(Voice& voice, float* channel, int n, const VoiceBuffers& buffers,
                  const SynthRate& rate) {
    float* buffer = buffers.work;
    render_oscillators(voice, buffer, n, buffers);

    // Parallel: filter 2 must read the oscillator output into second before filter 1 overwrites
    // buffer in place.
    if (voice.routing == 2) {
        float* second = buffers.second;
        filter_render(voice.filter[1], buffer, second, n);
        filter_render(voice.filter[0], buffer, buffer, n);
        const float g1 = voice.filter1_gain, g2 = voice.filter2_gain;
        for (int i = 0; i < n; ++i) buffer[i] = buffer[i] * g1 + second[i] * g2;
    } else {
        filter_render(voice.filter[0], buffer, buffer, n);
        // Serial runs filter 1 and then filter 2 in place, while single routing runs filter 1
        // only.
        if (voice.routing != 0) filter_render(voice.filter[1], buffer, buffer, n);
    }
    dist_render_mono(voice.dist, buffer, n);
    dc_render_mono(voice.dc, buffer, buffer, n, rate);
    mix_into(voice, buffer, channel, n);
}

bool voice_filters_match(const Voice& a, const Voice& b) {
    const Routing routing = routing_of(a);
    if (routing != routing_of(b)) return false;
    // Only routing and filter kinds are compared, and filter 2's kind only when it is used; each
    // voice still runs its own Filter state.
    if (filter_kind(a.filter[0].mode) != filter_kind(b.filter[0].mode)) return false;
    return routing == routing_single ||
           filter_kind(a.filter[1].mode) == filter_kind(b.filter[1].mode);
}

void voice_render_signals(Voice* const* voices, int count, float* const* signals, int n,
                          const VoiceBuffers& buffers, const SynthRate& rate) {
    // Each recursive call gets exactly VOICE_BATCH_MAX voices and so does not recurse again. For
    // example, 2 * VOICE_BATCH_MAX + 3 voices make two full batches and then 3.
    for (; count > VOICE_BATCH_MAX; count -= VOICE_BATCH_MAX) {
        voice_render_signals(voices, VOICE_BATCH_MAX, signals, n, buffers, rate);
        voices += VOICE_BATCH_MAX;
        signals += VOICE_BATCH_MAX;
    }
    if (count < 1) return;
    for (int j = 0; j < count; ++j) {
        for (int i = 0; i < n; ++i) signals[j][i] = 0.0f;
    }
    for (int k = 0; k < 3; ++k) render_oscillator_slot(voices, count, signals, k, n, buffers);
    render_filters(voices, count, signals, n);
    // No amplitude or pan is applied here; voice_mix_all, or voice_ramp_signals followed by
    // voice_pan_all, completes the voice.
    for (int j = 0; j < count; ++j) dist_render_mono_fast(voices[j]->dist, signals[j], n);
    DcFilter* dc[VOICE_BATCH_MAX];
    for (int j = 0; j < count; ++j) dc[j] = &voices[j]->dc;
    dc_render_mono_group(dc, signals, count, n, rate);
}

namespace {

// The signal times the amplitude ramp's values, panned into the channel: the
// rest of mix_into once the ramp is known. Without amps the signal already
// holds those products.
void mix_ramped(const Voice& voice, const float* signal, const float* amps, float* channel, int n) {
    int i = 0;
#if SYNTH_LANES_SSE
    // Per sample alone, so four samples (two frames per vector) at a time.
    const __m128 pan =
        _mm_setr_ps(voice.pan_left, voice.pan_right, voice.pan_left, voice.pan_right);
    const __m128 offset = _mm_set1_ps(denormal_offset);
    for (; i + 4 <= n; i += 4) {
        const __m128 s = amps ? _mm_mul_ps(_mm_loadu_ps(signal + i), _mm_loadu_ps(amps + i))
                              : _mm_loadu_ps(signal + i);
        float* frames = channel + 2 * i;
        // Unpacking s with itself gives s0 s0 s1 s1, which times the pan L R L R makes two whole
        // frames. This is the same sum per value as the scalar loop.
        const __m128 first = _mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(s, s), pan), offset);
        const __m128 second = _mm_add_ps(_mm_mul_ps(_mm_unpackhi_ps(s, s), pan), offset);
        _mm_storeu_ps(frames, _mm_add_ps(_mm_loadu_ps(frames), first));
        _mm_storeu_ps(frames + 4, _mm_add_ps(_mm_loadu_ps(frames + 4), second));
    }
#endif
    for (; i < n; ++i) {
        const float s = amps ? signal[i] * amps[i] : signal[i];
        channel[2 * i] += s * voice.pan_left + denormal_offset;
        channel[2 * i + 1] += s * voice.pan_right + denormal_offset;
    }
}

// The amplitude ramps of count (1..4) voices, each a recursion of its own,
// advanced side by side in one loop.
void ramps(Voice* const* voices, int count, float (*amps)[SYNTH_MAX_BLOCK_LENGTH], int n) {
    float amp[4], step[4];
    for (int j = 0; j < 4; ++j) {
        // Lanes beyond count copy voice 0 so that all four accumulators run, but only count amps
        // are stored back.
        const Voice& voice = *voices[j < count ? j : 0];
        amp[j] = voice.amp;
        step[j] = voice.amp_step;
    }
    float a0 = amp[0], a1 = amp[1], a2 = amp[2], a3 = amp[3];
    // amps[j][i] is the ramp before its i-th step, the same sequence of additions as mix_into.
    for (int i = 0; i < n; ++i) {
        amps[0][i] = a0;
        amps[1][i] = a1;
        amps[2][i] = a2;
        amps[3][i] = a3;
        a0 += step[0];
        a1 += step[1];
        a2 += step[2];
        a3 += step[3];
    }
    const float last[4] = {a0, a1, a2, a3};
    for (int j = 0; j < count; ++j) voices[j]->amp = last[j];
}

#if SYNTH_LANES_SSE
// The ramps of count (1..W) voices side by side, each signal times its ramp in
// place; four samples of four voices are one 4 x 4 transpose of the ramps.
template <int W>
void ramp_group(Voice* const* voices, int count, float* const* signals, int n) {
    alignas(16) float amp[W], step[W];
    for (int j = 0; j < W; ++j) {
        const Voice& voice = *voices[j < count ? j : 0];
        amp[j] = voice.amp;
        step[j] = voice.amp_step;
    }
    // After each group of four samples, a holds the ramp at sample i, so the scalar tail continues
    // from there.
    Lanes<W> a = lanes_load<W>(amp);
    const Lanes<W> s = lanes_load<W>(step);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes<W> at[4];
        for (int t = 0; t < 4; ++t) {
            at[t] = a;
            a = a + s;
        }
        for (int k = 0; 4 * k < count; ++k) {
            __m128 r0 = at[0].v[k], r1 = at[1].v[k], r2 = at[2].v[k], r3 = at[3].v[k];
            // Each transpose gives one row of four ramp values per voice, and that row multiplies
            // the voice's next four samples.
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[4] = {r0, r1, r2, r3};
            for (int j = 4 * k; j < 4 * k + 4 && j < count; ++j) {
                float* signal = signals[j] + i;
                _mm_storeu_ps(signal, _mm_mul_ps(_mm_loadu_ps(signal), rows[j - 4 * k]));
            }
        }
    }
    lanes_store<W>(amp, a);
    for (int j = 0; j < count; ++j) {
        float value = amp[j];
        for (int t = i; t < n; ++t) {
            signals[j][t] = signals[j][t] * value;
            value += step[j];
        }
        voices[j]->amp = value;
    }
}
#endif

}  // namespace

void voice_ramp_signals(Voice* const* voices, int count, float* const* signals, int n) {
#if SYNTH_LANES_SSE
    // Chunks of 16 pick the narrowest width that fits: more than 8 voices uses 16 lanes, 5..8 uses
    // 8, and 1..4 uses 4. For example, 21 voices run as 16 and then 5.
    for (; count > 0; count -= 16, voices += 16, signals += 16) {
        if (count > 8) {
            ramp_group<16>(voices, count < 16 ? count : 16, signals, n);
        } else if (count > 4) {
            ramp_group<8>(voices, count, signals, n);
        } else {
            ramp_group<4>(voices, count, signals, n);
        }
    }
#else
    for (int j = 0; j < count; ++j) {
        float amp = voices[j]->amp;
        for (int i = 0; i < n; ++i) {
            signals[j][i] = signals[j][i] * amp;
            amp += voices[j]->amp_step;
        }
        voices[j]->amp = amp;
    }
#endif
}

void voice_pan_all(Voice* const* voices, const float* const* signals, int count, float* channel,
                   int n) {
    // Signals must already carry the ramp from voice_ramp_signals, so no amps are passed and
    // voice.amp is left as it is.
    for (int j = 0; j < count; ++j) mix_ramped(*voices[j], signals[j], nullptr, channel, n);
}

void voice_mix(Voice& voice, const float* signal, float* channel, int n) {
    Voice* const one = &voice;
    voice_mix_all(&one, &signal, 1, channel, n);
}

void voice_mix_all(Voice* const* voices, const float* const* signals, int count, float* channel,
                   int n) {
    // Ramps for four voices at a time; ramps stores each voice's final amp before the mix reads
    // only its pan gains.
    float amps[4][SYNTH_MAX_BLOCK_LENGTH];
    for (int j = 0; j < count; j += 4) {
        const int size = count - j < 4 ? count - j : 4;
        ramps(voices + j, size, amps, n);
        for (int k = 0; k < size; ++k)
            mix_ramped(*voices[j + k], signals[j + k], amps[k], channel, n);
    }
}

void voice_render_all(Voice* const* voices, int count, float* channel, int n,
                      const VoiceBuffers& buffers, const SynthRate& rate) {
    // Pieces of FILTER_LANES voices through buffers of the call's own, mixed in
    // the given order.
    float work[FILTER_LANES][SYNTH_MAX_BLOCK_LENGTH];
    float* signals[FILTER_LANES];
    for (int j = 0; j < FILTER_LANES; ++j) signals[j] = work[j];
    // Each chunk is rendered into work and mixed before the next, so voices add into channel in
    // their given order. A count of 0 does nothing.
    for (int i = 0; i < count; i += FILTER_LANES) {
        const int size = count - i < FILTER_LANES ? count - i : FILTER_LANES;
        voice_render_signals(voices + i, size, signals, n, buffers, rate);
        voice_mix_all(voices + i, signals, size, channel, n);
    }
}

void voice_note_on(Voice& voice, int note, int velocity, const SynthRate& rate) {
    voice.note = note;
    // Uses the transpose stored by voice_setup.
    const float pitch = static_cast<float>(note) + voice.transpose;
    for (Oscillator& osc : voice.osc) osc.pitch = pitch;
    voice.velocity = static_cast<float>(velocity);
    voice.gate = 1;
    // Unless key_sync is 2, envelope levels are kept, so the attack starts from the current level.
    voice.env[0].state = env_attack;
    voice.env[1].state = env_attack;
    if (voice.key_sync != 0) {
        for (Oscillator& osc : voice.osc) osc.phase = 0;
    }
    if (voice.key_sync == 2) {
        voice.env[0].level = 0.0f;
        voice.env[1].level = 0.0f;
        voice.amp = 0.0f;
        for (int i = 0; i < 3; ++i) osc_reset(voice.osc[i], i);
        filter_reset(voice.filter[0]);
        filter_reset(voice.filter[1]);
        dist_reset(voice.dist);
    }
    // Oscillator pitch is set after any phase and state reset.
    for (Oscillator& osc : voice.osc) osc_pitch(osc, rate);
    lfo_note_on(voice.lfo[0]);
    lfo_note_on(voice.lfo[1]);
    dc_reset(voice.dc);
}

void voice_note_off(Voice& voice) {
    // The envelopes see the closed gate at the next voice_tick.
    voice.gate = 0;
}

void voice_init(Voice& voice, LfoSeeds& seeds) {
    for (int i = 0; i < 3; ++i) osc_reset(voice.osc[i], i);
    env_reset(voice.env[0]);
    env_reset(voice.env[1]);
    filter_reset(voice.filter[0]);
    filter_reset(voice.filter[1]);
    // One LfoSeeds object is handed to both LFOs in turn, lfo[0] first.
    lfo_reset(voice.lfo[0], seeds);
    lfo_reset(voice.lfo[1], seeds);
    dist_reset(voice.dist);
    dc_reset(voice.dc);
}
