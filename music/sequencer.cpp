/*
 * Walks a parsed song tick by tick. sequencer_rewind puts every cursor on its first event.
 * sequencer_pass jumps current_tick to the earliest pending tick and writes the events due there
 * as MIDI bytes into seq->midi. sequencer_advance turns the tick gap to the next pass into frames,
 * carrying the exact remainder. Callers alternate advance and pass until sequencer_done;
 * sequencer_check runs that loop silently on a copy, reading the per-pass flags after each pass.
 */
#include "music/sequencer.h"

#include "synth/synth_limits.h"
#include "synth/units/numeric.h"

namespace {

constexpr std::uint8_t kStatusNote = 0x90;
constexpr std::uint8_t kStatusController = 0xB0;
constexpr std::uint8_t kStatusProgram = 0xC0;
constexpr std::uint8_t kStatusBend = 0xE0;
// At 48000 Hz this gives 240,000,000, which is 24000 frames per quarter × 10000: the same value
// fire_global yields for 500000 µs.
constexpr std::uint32_t kDefaultTempo = 5000;  // × sample rate: 500000 µs per quarter note

// Appends to the pass's MidiBuffer, always keeping room for the terminator.
struct Writer {
    Sequencer* seq;
    std::uint32_t length;
    std::uint8_t status;  // last status written to this buffer; 0: none yet

    void put(std::uint8_t byte) {
        // Stops one byte short so that sequencer_pass can always store SYNTH_COMMAND_END at
        // bytes[length]; excess bytes are dropped and only flagged.
        if (length < SYNTH_COMMAND_BYTES - 1) {
            seq->midi.bytes[length++] = byte;
        } else {
            seq->midi_overflow = true;
        }
    }
    void put_status(std::uint8_t byte) {
        // Running status: a status equal to the previous one is left out, so two notes on channel
        // 0 write 0x90 once. Each pass starts with status 0, so its first status is always
        // written.
        if (byte != status) put(byte);
        status = byte;
    }
    void put_data(std::uint8_t byte) {
        if (byte > 127) seq->data_out_of_range = true;
        put(byte);
    }
};

// Tick of an event delta ticks after the current one; ticks that would reach
// SEQUENCER_NO_TICK or wrap are flagged (the song is rejected at open for them).
std::uint32_t tick_after(Sequencer* seq, std::uint32_t delta) {
    const std::uint64_t tick = std::uint64_t(seq->current_tick) + delta;
    // Clamping to one below SEQUENCER_NO_TICK keeps the stream from looking finished; for example,
    // 0xFFFFFF00 plus a delta of 0x100 is 2^32 and is flagged.
    if (tick >= SEQUENCER_NO_TICK) {
        seq->tick_overflow = true;
        return SEQUENCER_NO_TICK - 1;
    }
    return std::uint32_t(tick);
}

void consider(Sequencer* seq, std::uint32_t tick) {
    if (tick < seq->next_tick) seq->next_tick = tick;
}

bool due(const Sequencer* seq, std::uint32_t channel, std::uint32_t stream) {
    const StreamCursor& c = seq->cursor[channel][stream];
    return c.index < seq->song.channel[channel][stream].count && c.next_tick == seq->current_tick;
}

// Writes one event of a stream and moves its cursor to the next.
void fire(Sequencer* seq, Writer& out, std::uint32_t channel, std::uint32_t stream,
          std::uint8_t status) {
    StreamCursor& c = seq->cursor[channel][stream];
    const std::uint32_t count = seq->song.channel[channel][stream].count;
    out.put_status(std::uint8_t(status | channel));
    if (stream >= kStreamController1) out.put(std::uint8_t(stream - kStreamController1 + 1));
    for (std::uint32_t j = 0; j < song_stream_planes(stream); ++j) {
        // Plane 3 + j lies (3 + j) × count bytes past the event's first delta byte and holds an
        // increment added modulo 256; for example, running 60 with a stored 0xFE gives 58.
        c.running[j] = std::uint8_t(c.running[j] + c.position[(3 + j) * std::size_t(count)]);
        out.put_data(c.running[j]);
    }
    ++c.index;
    ++c.position;
    if (c.index < count) c.next_tick = tick_after(seq, song_event_delta(c.position, count));
}

// Fires at most one event of a stream and folds its next tick into the pass's.
void fire_once(Sequencer* seq, Writer& out, std::uint32_t channel, std::uint32_t stream,
               std::uint8_t status) {
    // At most one event per pass: a second event on the same tick (delta 0) leaves next_tick equal
    // to current_tick, so it fires in the following pass, zero frames later.
    if (due(seq, channel, stream)) fire(seq, out, channel, stream, status);
    if (seq->cursor[channel][stream].index < seq->song.channel[channel][stream].count)
        consider(seq, seq->cursor[channel][stream].next_tick);
}

void fire_global(Sequencer* seq) {
    const StreamDescriptor& g = seq->song.global;
    const std::uint8_t* tempo =
        g.data + 3 * std::size_t(g.count) + 4 * std::size_t(seq->global_index);
    const std::uint32_t us_per_quarter = std::uint32_t(tempo[0]) | std::uint32_t(tempo[1]) << 8 |
                                         std::uint32_t(tempo[2]) << 16 |
                                         std::uint32_t(tempo[3]) << 24;
    // Frames per quarter × 10000 = (rate / 100) × µs per quarter; the meter is not used.
    seq->tempo = (seq->sample_rate / 100) * us_per_quarter;
    ++seq->global_index;
    if (seq->global_index < g.count)
        seq->global_next_tick =
            tick_after(seq, song_event_delta(g.data + seq->global_index, g.count));
}

}  // namespace

void sequencer_rewind(Sequencer* seq) {
    seq->current_tick = 0;
    seq->next_tick = SEQUENCER_NO_TICK;
    seq->global_index = 0;
    seq->global_next_tick = SEQUENCER_NO_TICK;
    seq->tick_overflow = false;
    if (seq->song.global.count > 0) {
        seq->global_next_tick = song_event_delta(seq->song.global.data, seq->song.global.count);
        seq->next_tick = seq->global_next_tick;
    }
    for (std::uint32_t ch = 0; ch < SONG_CHANNEL_COUNT; ++ch) {
        // Absent channels keep their cursors untouched; sequencer_pass skips them by the same
        // note-count test.
        if (seq->song.channel[ch][kStreamNotes].count == 0) continue;
        for (std::uint32_t s = 0; s < SONG_STREAM_COUNT; ++s) {
            const StreamDescriptor& d = seq->song.channel[ch][s];
            StreamCursor& c = seq->cursor[ch][s];
            c.position = d.data;
            c.index = 0;
            c.running[0] = c.running[1] = 0;
            c.next_tick = SEQUENCER_NO_TICK;
            if (d.count > 0) {
                c.next_tick = song_event_delta(d.data, d.count);
                consider(seq, c.next_tick);
            }
        }
    }
    seq->remainder = 0;
    seq->tempo = seq->sample_rate * kDefaultTempo;
    seq->frames_to_next = SEQUENCER_NO_FRAMES;
}

void sequencer_pass(Sequencer* seq) {
    // Precondition: the sequencer is not done; otherwise current_tick would become
    // SEQUENCER_NO_TICK.
    seq->current_tick = seq->next_tick;
    seq->next_tick = SEQUENCER_NO_TICK;
    seq->midi_overflow = false;
    seq->data_out_of_range = false;
    Writer out{seq, 0, 0};

    const StreamDescriptor& g = seq->song.global;
    // The global event goes first, so a tempo change on this tick is in force when
    // sequencer_advance times the gap to the next pass.
    if (seq->global_index < g.count && seq->global_next_tick == seq->current_tick) fire_global(seq);
    if (seq->global_index < g.count) seq->next_tick = seq->global_next_tick;

    for (std::uint32_t ch = 0; ch < SONG_CHANNEL_COUNT; ++ch) {
        if (seq->song.channel[ch][kStreamNotes].count == 0) continue;  // absent
        // Notes are written last, after the program, controller and bend changes of the same tick.
        fire_once(seq, out, ch, kStreamProgram, kStatusProgram);
        for (std::uint32_t s = kStreamController1; s < SONG_STREAM_COUNT; ++s)
            fire_once(seq, out, ch, s, kStatusController);
        fire_once(seq, out, ch, kStreamBend, kStatusBend);
        while (due(seq, ch, kStreamNotes)) fire(seq, out, ch, kStreamNotes, kStatusNote);
        if (seq->cursor[ch][kStreamNotes].index < seq->song.channel[ch][kStreamNotes].count)
            consider(seq, seq->cursor[ch][kStreamNotes].next_tick);
    }
    seq->midi.bytes[out.length] = SYNTH_COMMAND_END;
    seq->midi_length = out.length + 1;
}

bool sequencer_advance(Sequencer* seq) {
    if (seq->next_tick == SEQUENCER_NO_TICK) {
        seq->frames_to_next = SEQUENCER_NO_FRAMES;
        return true;
    }
    const std::uint32_t ticks = seq->next_tick - seq->current_tick;
    const std::uint64_t divisor = seq->song.division_x10000;
    const std::uint64_t product = std::uint64_t(ticks) * seq->tempo;
    // Example: division 96 at 44100 Hz default tempo gives a product of 220,500,000, and / 960,000
    // that is 229 frames with 660,000 left over. A second one-tick gap reaches 1,320,000, so it
    // lasts 230 frames and carries 360,000.
    std::uint64_t frames = product / divisor;
    // 64-bit sum: remainder and the new fraction are each below the divisor.
    std::uint64_t remainder = seq->remainder + product % divisor;
    if (remainder >= divisor) {
        remainder -= divisor;
        ++frames;
    }
    seq->remainder = std::uint32_t(remainder);
    // More than 32 bits of frames: this returns SEQUENCER_NO_FRAMES and false, which
    // sequencer_check reports as kFrameOverflow.
    if (frames > 0xFFFFFFFFu) {
        seq->frames_to_next = SEQUENCER_NO_FRAMES;
        return false;
    }
    seq->frames_to_next = std::uint32_t(frames);
    return true;
}

SongError sequencer_check(const SongLayout* song, std::uint32_t sample_rate,
                          std::uint64_t* total_frames) {
    if (sample_rate > std::uint32_t(SYNTH_MAX_SAMPLE_RATE)) return SongError::kBadSampleRate;
    static_assert(sizeof(Sequencer) < 32768, "the check keeps a sequencer on the stack");
    Sequencer seq{};
    seq.song = *song;
    seq.sample_rate = sample_rate;
    sequencer_rewind(&seq);
    if (seq.tick_overflow) return SongError::kTickOverflow;
    std::uint64_t frames = 0;
    if (!sequencer_advance(&seq)) return SongError::kFrameOverflow;
    while (!sequencer_done(&seq)) {
        // The distance is added before the pass, so after the last pass frames holds that pass's
        // frame.
        frames += seq.frames_to_next;
        sequencer_pass(&seq);
        if (seq.tick_overflow) return SongError::kTickOverflow;
        if (seq.midi_overflow) return SongError::kMidiOverflow;
        if (seq.data_out_of_range) return SongError::kDataValueRange;
        if (!sequencer_advance(&seq)) return SongError::kFrameOverflow;
    }
    if (total_frames) *total_frames = frames;
    return SongError::kNone;
}
