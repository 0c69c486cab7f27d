// The song player's event walker: cursors over every stream of a parsed song,
// the passes that fire the events due on one tick into a MidiBuffer, and the
// exact frame distance to the next pass. It knows nothing of the synthesizer,
// so the player's timing and command stream can be checked on their own.
#pragma once

#include <cstdint>

#include "music/song_format.h"
#include "synth/synth_limits.h"

constexpr std::uint32_t SEQUENCER_NO_TICK = 0xFFFFFFFF;
constexpr std::uint32_t SEQUENCER_NO_FRAMES = 0xFFFFFFFF;

// The command stream from the player to the synthesizer, ended by
// SYNTH_COMMAND_END.
struct MidiBuffer {
    std::uint8_t bytes[SYNTH_COMMAND_BYTES];
};

struct StreamCursor {
    const std::uint8_t* position;  // the current event's delta low byte
    std::uint32_t index;           // events already fired
    std::uint32_t next_tick;
    std::uint8_t running[2];  // running values of the data planes
};

struct Sequencer {
    SongLayout song;
    std::uint32_t sample_rate;  // frames per second
    std::uint32_t current_tick;
    std::uint32_t next_tick;  // earliest tick with an event left; SEQUENCER_NO_TICK: none
    std::uint32_t global_next_tick;
    std::uint32_t global_index;
    std::uint32_t tempo;  // frames per quarter note × 10000
    StreamCursor cursor[SONG_CHANNEL_COUNT][SONG_STREAM_COUNT];
    std::uint32_t frames_to_next;  // frames before the next pass; SEQUENCER_NO_FRAMES: none
    std::uint32_t remainder;       // carried fraction, in 1/(division × 10000) frames
    MidiBuffer midi;
    std::uint32_t midi_length;  // bytes of the last pass, terminator included
    bool midi_overflow;         // the last pass had more bytes than the buffer holds
    bool data_out_of_range;     // the last pass wrote a data value above 127
    bool tick_overflow;         // an event tick reached 2^32 - 1 (SEQUENCER_NO_TICK) or beyond
};

// Back to the song start: cursors at the first events, running values 0,
// default tempo (500000 µs per quarter note), no remainder.
void sequencer_rewind(Sequencer* seq);

// Fires the events due at the next tick into seq->midi (ended by 0xFD):
// at most one global event, then per present channel the program, controllers
// 1..7 and pitch bend (one event each) and every note on that tick.
void sequencer_pass(Sequencer* seq);

// True when no stream has events left.
inline bool sequencer_done(const Sequencer* seq) {
    return seq->next_tick == SEQUENCER_NO_TICK;
}

// Sets frames_to_next to the exact distance to the next pass, carrying the
// fractional frame in the remainder; SEQUENCER_NO_FRAMES when the song is done. Returns
// false when the distance does not fit in 32 bits.
bool sequencer_advance(Sequencer* seq);

// Plays a parsed song through once without sound and reports what would go
// wrong: ticks beyond 32 bits, frame distances beyond 32 bits, a tick whose
// events overflow the MidiBuffer, data values above 127, a sample rate the
// synthesizer cannot run at. On success total_frames (if given) receives the
// frame of the last pass.
SongError sequencer_check(const SongLayout* song, std::uint32_t sample_rate,
                          std::uint64_t* total_frames);
