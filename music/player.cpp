#include "music/player.h"

#include <algorithm>
#include <cstring>

namespace {

void stop_now(SongPlayer* player) {
    player->state = PlayerState::kStopped;
    player->seq.frames_to_next = SEQUENCER_NO_FRAMES;
}

// One pass: the events due go to the synthesizer in one MidiBuffer.
void player_tick(SongPlayer* player) {
    if (player->state != PlayerState::kPlaying) return;
    sequencer_pass(&player->seq);
    synth_process(&player->synth, player->seq.midi.bytes);
    if (sequencer_done(&player->seq)) player->state = PlayerState::kEnded;
}

// Frames to the next pass; none once playback has ended. The distance always
// fits: player_open rejects songs whose distances do not.
void frames_until_next(SongPlayer* player) {
    if (player->state == PlayerState::kPlaying) {
        sequencer_advance(&player->seq);
    } else {
        player->seq.frames_to_next = SEQUENCER_NO_FRAMES;
    }
}

// Renders without the fade.
void render_plain(SongPlayer* player, float* out, std::uint32_t frames, bool accumulate) {
    if (player->open && player->state == PlayerState::kPlaying) {
        Sequencer& seq = player->seq;
        while (frames > 0) {
            const std::uint32_t n = std::min(frames, seq.frames_to_next);
            if (n > 0) {
                synth_render(&player->synth, out, n, nullptr, accumulate);
                out += 2 * std::size_t(n);
                seq.frames_to_next -= n;
                frames -= n;
            }
            if (seq.frames_to_next == 0) {
                player_tick(player);
                frames_until_next(player);
            }
        }
    } else if (player->open && player->state == PlayerState::kEnded) {
        synth_render(&player->synth, out, frames, nullptr, accumulate);  // ringing out
    } else if (!accumulate) {
        std::memset(out, 0, 2 * std::size_t(frames) * sizeof(float));
    }
}

// Scales frames by the fade gain, which falls linearly from fade_start to
// exactly 0 over fade_length frames (from a frame count, so no rounding
// drift), then stays 0.
void apply_fade(SongPlayer* player, float* out, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        out[2 * i] *= player->fade_gain;
        out[2 * i + 1] *= player->fade_gain;
        if (player->fade_position < player->fade_length) ++player->fade_position;
        const std::uint32_t left = player->fade_length - player->fade_position;
        player->fade_gain =
            float(double(player->fade_start) * double(left) / double(player->fade_length));
    }
}

std::int64_t to_frames(const SongPlayer* player, std::int32_t time) {
    return std::int64_t(time) * player->seq.sample_rate / player->time_unit;
}

}  // namespace

SongError player_open(SongPlayer* player, const std::uint8_t* song, std::size_t size,
                      std::uint32_t sample_rate) {
    if (player->open) player_close(player);
    player->seq.sample_rate = sample_rate;
    SongLayout layout{};
    SongError error = song_parse(song, size, &layout);
    // Overflows that only playback reveals (a tick whose events do not fit in the
    // MidiBuffer, an event distance beyond 32 bits of frames) are rejected here too.
    if (error == SongError::kNone) error = sequencer_check(&layout, sample_rate, nullptr);
    if (error != SongError::kNone) return error;
    player->seq.song = layout;
    player_rewind(player);
    player->open = 1;
    return SongError::kNone;
}

void player_close(SongPlayer* player) {
    if (!player->open) return;
    if (player->state != PlayerState::kStopped) player_stop(player, 0);
    player->open = 0;
}

void player_rewind(SongPlayer* player) {
    sequencer_rewind(&player->seq);
    const std::uint32_t rate = player->seq.sample_rate;
    if (rate == 0) return;
    synth_init(&player->synth, player->seq.song.patch_map, rate);
    synth_set_globals(&player->synth, player->seq.song.globals);
    synth_set_texts(&player->synth, player->seq.song.texts.text);
    if (player->lfo_seed_pinned != 0) synth_pin_lfo_seed(&player->synth, player->lfo_seed);
}

void player_pin_lfo_seed(SongPlayer* player, std::uint32_t seed) {
    player->lfo_seed_pinned = 1;
    player->lfo_seed = seed;
    synth_pin_lfo_seed(&player->synth, seed);
}

void player_play(SongPlayer* player, std::int32_t from) {
    if (!player->open || player->seq.sample_rate == 0 || player->time_unit == 0) return;
    player_stop(player, 0);
    player_rewind(player);
    player->open = 0;  // a render arriving during the seek is silent
    const std::int64_t target = to_frames(player, from);

    // The first pass comes at the first event's own tick (at once when it is
    // tick 0); a song without events ends in that first pass.
    player->state = PlayerState::kPlaying;
    Sequencer& seq = player->seq;
    if (sequencer_done(&seq)) {
        seq.frames_to_next = 0;
    } else {
        sequencer_advance(&seq);
    }
    // Seek: every pass before the target goes to the synthesizer, no audio is
    // rendered; notes held at the target sound from there.
    std::int64_t elapsed = 0;
    while (player->state == PlayerState::kPlaying &&
           elapsed + std::int64_t(seq.frames_to_next) < target) {
        elapsed += seq.frames_to_next;
        player_tick(player);
        frames_until_next(player);
    }
    player->open = 1;
    if (player->state == PlayerState::kPlaying)
        seq.frames_to_next -=
            std::uint32_t(target - elapsed);  // the next event's distance from the target
    player->fade_gain = 1.0f;
    player->fading = 0;
}

void player_stop(SongPlayer* player, std::int32_t fade) {
    if (!player->open) return;
    // A fade from gain 0 (a fade already complete) has nothing to fade: stop now.
    if (fade == 0 || player->fade_gain == 0.0f || player->time_unit == 0) {
        stop_now(player);
        return;
    }
    // Lengths below one frame fade in one frame: the first frame at the current
    // gain, the rest at 0. Negative lengths read as unsigned are very long.
    const std::uint32_t frames = std::uint32_t(to_frames(player, fade));
    player->fading = 1;
    player->fade_start = player->fade_gain;
    player->fade_length = std::max<std::uint32_t>(frames, 1);
    player->fade_position = 0;
}

void player_render(SongPlayer* player, float* buffer, std::uint32_t frames, bool accumulate) {
    if (!buffer || frames == 0) return;
    if (!player->fading) {
        render_plain(player, buffer, frames, accumulate);
        return;
    }
    if (!accumulate) {
        render_plain(player, buffer, frames, false);
        apply_fade(player, buffer, frames);
    } else {
        // The fade scales the player's own output, never what the buffer held.
        while (frames > 0) {
            const std::uint32_t n = std::min(frames, PLAYER_SCRATCH_FRAMES);
            render_plain(player, player->scratch, n, false);
            apply_fade(player, player->scratch, n);
            for (std::uint32_t i = 0; i < 2 * n; ++i) buffer[i] += player->scratch[i];
            buffer += 2 * std::size_t(n);
            frames -= n;
        }
    }
    if (player->fade_gain == 0.0f) stop_now(player);
}

void render_callback(void* context, float* buffer, std::uint32_t frames) {
    player_render(static_cast<SongPlayer*>(context), buffer, frames, false);
}
