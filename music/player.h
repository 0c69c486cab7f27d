// The song player: walks a song's event streams in step with the audio it
// renders, hands the events due to its synthesizer at exact frame positions,
// and renders the synthesizer's output, with seeking and a linear fade-out.
//
// The player holds its Synth by value (a few megabytes): keep it in static
// storage or one heap block, never on the stack. player_render runs on the
// audio thread and allocates nothing; every other operation must be kept out
// of a concurrent render by the caller (the sound stream's lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/sequencer.h"
#include "music/song_format.h"
#include "synth/synth.h"

enum class PlayerState : std::uint32_t { kStopped = 0, kEnded = 1, kPlaying = 2 };

// Frames of the fade's work area, used when a fade meets accumulate.
constexpr std::uint32_t PLAYER_SCRATCH_FRAMES = 256;

struct SongPlayer {
    Synth synth;
    std::uint32_t time_unit;  // units of the play and stop times per second; 1000: ms
    std::uint32_t open;       // truth value: a song is attached
    PlayerState state;
    Sequencer seq;                // the song, its cursors, tempo, timing and MidiBuffer
    float fade_gain;              // gain of the next frame; 1 after player_play
    std::uint32_t fading;         // truth value: a fade is in force (until the next play)
    float fade_start;             // gain when the fade began
    std::uint32_t fade_length;    // frames from fade_start to 0, at least 1
    std::uint32_t fade_position;  // frames of the fade done
    float scratch[2 * PLAYER_SCRATCH_FRAMES];
    std::uint32_t lfo_seed_pinned;  // truth value: see player_pin_lfo_seed
    std::uint32_t lfo_seed;
};

// Attaches a song blob (read in place; it must outlive the player) for a
// sample rate of 0..96468 Hz. An open player is closed first. On failure the
// player stays closed and the reason is returned.
SongError player_open(SongPlayer* player, const std::uint8_t* song, std::size_t size,
                      std::uint32_t sample_rate);

// Stops playback and detaches the song.
void player_close(SongPlayer* player);

// Back to the song start; the synthesizer is rebuilt from the song's records.
void player_rewind(SongPlayer* player);

// Pins the synthesizer's LFO seeds (synth_pin_lfo_seed) now and after every
// rewind, so that every play of the song repeats exactly: for tests,
// benchmarks and soaks. Set before player_open, it applies from the start.
void player_pin_lfo_seed(SongPlayer* player, std::uint32_t seed);

// Plays from a time in time units (not negative): every event before it is
// sent to the synthesizer without rendering audio. Nothing happens when the
// player is closed, the sample rate is 0 or the time unit is 0.
void player_play(SongPlayer* player, std::int32_t from);

// Stops at once with 0, otherwise fades linearly to silence over fade time
// units and stops at the end of the render call in which the gain reaches 0.
void player_stop(SongPlayer* player, std::int32_t fade);

// Fills frames interleaved stereo frames; with accumulate the output is added
// to what the buffer holds, and a silent player leaves it untouched.
void player_render(SongPlayer* player, float* buffer, std::uint32_t frames, bool accumulate);

// The sound stream's callback: context is the player; overwrites the buffer.
void render_callback(void* context, float* buffer, std::uint32_t frames);
