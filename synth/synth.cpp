// The synth instance: initialisation, song-wide parameters, per-block updates
// and block rendering.
#include "synth/synth.h"

#include <cstring>

#include "synth/engine.h"
#include "synth/modulation.h"

namespace {

ModSources sources_of(const Voice& voice, const std::uint8_t* channel_bytes) {
    return ModSources{voice.velocity,      voice.env[0].output, voice.env[1].output,
                      voice.lfo[0].output, voice.lfo[1].output, voice.note,
                      channel_bytes};
}

// Envelopes, LFOs and parameters of every owned voice, then of every channel,
// then the speech voice's step. A voice whose amplitude envelope has ended is
// freed before it renders.
void block_updates(Synth& s) {
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        if (s.voice_owner[v] < 0) continue;
        if (!voice_update(s, v)) {
            s.voice_owner[v] = -1;
            continue;
        }
        voice_tick(s.voices[v], s.rate);
        if (s.voices[v].env[0].state == env_off) s.voice_owner[v] = -1;
    }
    for (int c = 0; c < SYNTH_CHANNELS; ++c) channel_update(s, c);
    speech_step(&s.speech);
}

void clear(float* buffer, int count) {
    std::memset(buffer, 0, sizeof(float) * count);
}

// The voices owned by channel c, in ascending order; returns their count.
int channel_voices(Synth& s, int c, Voice** voices) {
    int count = 0;
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        if (s.voice_owner[v] == c) voices[count++] = &s.voices[v];
    }
    return count;
}

// The strip of channel c over its voices, already in channel_buffer.
void finish_channel(Synth& s, int c, int n, const ChannelBuses& buses) {
    if (c == SYNTH_SPEECH_CHANNEL) speech_render(&s.speech, s.channel_buffer, n);
    channel_render(s.channels[c], s.channel_buffer, n, buses, s.rate);
}

// The plain path: every voice alone through voice_render, channel by channel
// (the reference the fast path equals bit for bit).
void render_channels_plain(Synth& s, int n, const ChannelBuses& buses,
                           const VoiceBuffers& voice_buffers) {
    Voice* voices[SYNTH_VOICES];
    for (int c = 0; c < SYNTH_CHANNELS; ++c) {
        const int count = channel_voices(s, c, voices);
        // A silent channel runs none of its units.
        if (count == 0) continue;
        clear(s.channel_buffer, 2 * n);
        for (int i = 0; i < count; ++i)
            voice_render(*voices[i], s.channel_buffer, n, voice_buffers, s.rate);
        finish_channel(s, c, n, buses);
    }
}

// The fast path. A voice depends on the channels before its own only through
// an aux oscillator, so the voices of a channel and of every following channel
// without one render together (their recursions side by side, across
// channels). Each channel's voices are then mixed into its own buffer in voice
// order, as in the plain path, and the strips of those channels run together
// up to the next channel that receives from an aux bus (which must hear the
// sends of the strips before it).
void render_channels_fast(Synth& s, int n, const ChannelBuses& buses,
                          const VoiceBuffers& voice_buffers) {
    // The owned voices ordered by channel, then by index; which channels read
    // an aux bus.
    int first_voice[SYNTH_CHANNELS + 1] = {};
    bool reads_aux[SYNTH_CHANNELS] = {};
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        const int c = s.voice_owner[v];
        if (c < 0) continue;
        ++first_voice[c + 1];
        for (const Oscillator& osc : s.voices[v].osc) {
            const int32_t mode = osc.mode & 7;
            reads_aux[c] = reads_aux[c] || mode == osc_aux_a || mode == osc_aux_b;
        }
    }
    for (int c = 0; c < SYNTH_CHANNELS; ++c) first_voice[c + 1] += first_voice[c];
    Voice* voices[SYNTH_VOICES];
    int next[SYNTH_CHANNELS];
    for (int c = 0; c < SYNTH_CHANNELS; ++c) next[c] = first_voice[c];
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        if (s.voice_owner[v] >= 0) voices[next[s.voice_owner[v]]++] = &s.voices[v];
    }
    float* signals[SYNTH_VOICES];
    for (int j = 0; j < SYNTH_VOICES; ++j) signals[j] = s.voice_signals[j];
    const float* last = nullptr;

    for (int c = 0; c < SYNTH_CHANNELS;) {
        int end = c + 1;
        while (end < SYNTH_CHANNELS && !reads_aux[end]) ++end;
        const int base = first_voice[c];
        voice_render_signals(voices + base, first_voice[end] - base, signals + base, n,
                             voice_buffers, s.rate);
        voice_ramp_signals(voices + base, first_voice[end] - base, signals + base, n);

        Channel* strips[SYNTH_CHANNELS];
        float* strip_buffers[SYNTH_CHANNELS];
        int strip_count = 0;
        for (int k = c; k < end; ++k) {
            if (first_voice[k] == first_voice[k + 1]) continue;  // silent: no units run
            const Channel& channel = s.channels[k];
            if (strip_count > 0 &&
                (channel.aux_a_receive != 0.0f || channel.aux_b_receive != 0.0f)) {
                channel_render_group(strips, strip_buffers, strip_count, n, buses, s.rate);
                strip_count = 0;
            }
            float* buffer = s.channel_buffers[k];
            clear(buffer, 2 * n);
            voice_pan_all(voices + first_voice[k], signals + first_voice[k],
                          first_voice[k + 1] - first_voice[k], buffer, n);
            if (k == SYNTH_SPEECH_CHANNEL) speech_render(&s.speech, buffer, n);
            strips[strip_count] = &s.channels[k];
            strip_buffers[strip_count++] = buffer;
        }
        channel_render_group(strips, strip_buffers, strip_count, n, buses, s.rate);
        if (strip_count > 0) last = strip_buffers[strip_count - 1];
        c = end;
    }
    // As in the plain path, the channel buffer is left holding the last
    // channel's finished block.
    if (last) std::memcpy(s.channel_buffer, last, sizeof(float) * 2 * n);
}

// One block of n frames into mix_buffer: the channels in ascending order, each
// through its strip, then the master chain.
void render_block(Synth& s, int n, bool fast) {
    clear(s.mix_buffer, 2 * n);
    clear(s.reverb_bus, n);
    clear(s.delay_bus, n);
    clear(s.aux_bus_a, 2 * n);
    clear(s.aux_bus_b, 2 * n);
    const ChannelBuses buses{s.mix_buffer, s.reverb_bus, s.delay_bus,
                             s.aux_bus_a,  s.aux_bus_b,  s.scratch};
    const VoiceBuffers voice_buffers{s.scratch, s.scratch + SYNTH_MAX_BLOCK_LENGTH, s.aux_bus_a,
                                     s.aux_bus_b};
    if (fast) {
        render_channels_fast(s, n, buses, voice_buffers);
    } else {
        render_channels_plain(s, n, buses, voice_buffers);
    }
    if (fast) {
        reverb_render_fast(s.reverb, s.reverb_bus, s.mix_buffer, n);
    } else {
        reverb_render(s.reverb, s.reverb_bus, s.mix_buffer, n);
    }
    moddelay_render_master(s.master_delay, s.delay_bus, s.mix_buffer, n);
    dc_render_stereo(s.master_dc, s.mix_buffer, s.mix_buffer, n, s.rate);
    master_cut(s.master_cut, s.mix_buffer, n);
    if (fast) {
        Compressor* master = &s.master_comp;
        float* mix = s.mix_buffer;
        comp_render_group(&master, &mix, 1, n);
    } else {
        comp_render(s.master_comp, s.mix_buffer, n, s.scratch);
    }
}

}  // namespace

bool voice_update(Synth& s, int voice) {
    const int c = s.voice_owner[voice];
    const Patch* patch = patch_lookup(s.patch_map, s.channel_bytes[c][0]);
    if (!patch) return false;
    mod_voice_params(patch, sources_of(s.voices[voice], s.channel_bytes[c]),
                     &s.voice_params[voice]);
    voice_setup(s.voices[voice], s.voice_params[voice], s.rate);
    return true;
}

void channel_update(Synth& s, int channel) {
    const Patch* patch = patch_lookup(s.patch_map, s.channel_bytes[channel][0]);
    if (!patch) return;
    const Voice& newest = s.voices[s.newest_voice[channel]];
    mod_channel_params(patch, sources_of(newest, s.channel_bytes[channel]),
                       &s.channel_params[channel]);
    channel_setup(s.channels[channel], s.channel_params[channel], s.rate);
}

void synth_init(Synth* s, const std::uint8_t* patch_map, std::uint32_t sample_rate) {
    FpModeGuard guard;
    std::memset(s, 0, sizeof(Synth));
    s->sample_rate = sample_rate;
    // An unsupported rate renders with the 44100 Hz constants.
    const bool supported = synth_rate_init(s->rate, sample_rate);
    if (!supported) synth_rate_init(s->rate, 44100);
    s->patch_map = patch_map;
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        s->voice_owner[v] = -1;
        voice_init(s->voices[v], s->lfo_seeds);
    }
    for (int c = 0; c < SYNTH_CHANNELS; ++c) {
        s->channel_bytes[c][7] = 127;
        ModDelay& chorus = s->channels[c].chorus;
        chorus.line_left = s->channel_lines[c][0];
        chorus.line_right = s->channel_lines[c][1];
        chorus.mask = MODDELAY_CHANNEL_LENGTH - 1;
        channel_init(s->channels[c]);
    }
    reverb_clear(s->reverb);
    s->master_delay.line_left = s->master_lines[0];
    s->master_delay.line_right = s->master_lines[1];
    s->master_delay.mask = MODDELAY_MASTER_LENGTH - 1;
    moddelay_init(s->master_delay);
    speech_init(&s->speech, supported ? sample_rate : 44100);
    comp_init(s->master_comp);
    dc_reset(s->master_dc);
}

void synth_set_globals(Synth* s, const std::uint8_t* globals) {
    if (!globals) return;
    FpModeGuard guard;
    float values[PATCH_GLOBAL_PARAM_COUNT];
    for (std::uint32_t i = 0; i < PATCH_GLOBAL_PARAM_COUNT; ++i) values[i] = globals[i];
    static_assert(sizeof values == sizeof s->globals);
    std::memcpy(&s->globals, values, sizeof values);
    const MasterParams& g = s->globals;
    reverb_setup(s->reverb, g.reverb, s->rate);
    moddelay_setup(s->master_delay, g.delay, s->rate);
    comp_setup(s->master_comp, g.comp);
    master_cut_setup(s->master_cut, g.low_cut, g.high_cut);
}

void synth_set_texts(Synth* s, const char* const* texts) {
    speech_set_texts(&s->speech, texts);
}

namespace {

void render_frames(Synth* s, float* out, std::uint32_t frames, float* out_right, bool add,
                   bool fast) {
    FpModeGuard guard;
    if (!out) return;
    const std::uint32_t length = static_cast<std::uint32_t>(s->rate.block_length);
    while (frames > 0) {
        if (s->frames_left == 0) {
            block_updates(*s);
            s->frames_left = length;
            render_block(*s, static_cast<int>(length), fast);
        }
        const std::uint32_t n = frames < s->frames_left ? frames : s->frames_left;
        const float* src = s->mix_buffer + 2 * (length - s->frames_left);
        if (out_right) {
            for (std::uint32_t i = 0; i < n; ++i) {
                if (add) {
                    out[i] += src[2 * i];
                    out_right[i] += src[2 * i + 1];
                } else {
                    out[i] = src[2 * i];
                    out_right[i] = src[2 * i + 1];
                }
            }
            out += n;
            out_right += n;
        } else {
            if (add) {
                for (std::uint32_t i = 0; i < 2 * n; ++i) out[i] += src[i];
            } else {
                std::memcpy(out, src, sizeof(float) * 2 * n);
            }
            out += 2 * n;
        }
        s->frames_left -= n;
        frames -= n;
    }
}

}  // namespace

void synth_render(Synth* s, float* out, std::uint32_t frames, float* out_right, bool add) {
    render_frames(s, out, frames, out_right, add, s->plain == 0);
}

void synth_set_plain(Synth* s, bool plain) {
    s->plain = plain ? 1u : 0u;
}

void synth_pin_lfo_seed(Synth* s, std::uint32_t seed) {
    lfo_pin_seed(s->lfo_seeds, seed);
    for (Voice& voice : s->voices) {
        for (Lfo& lfo : voice.lfo) lfo.seed = seed;
    }
}

void synth_unpin_lfo_seed(Synth* s) {
    lfo_unpin_seed(s->lfo_seeds);
}

void synth_render_plain(Synth* s, float* out, std::uint32_t frames, float* out_right, bool add) {
    render_frames(s, out, frames, out_right, add, false);
}
