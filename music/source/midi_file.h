// A small reader of Standard MIDI Files (format 0 and 1, ticks per quarter
// note) and the import of their events into a song: note on/off, program
// change, pitch bend and controllers 1..7 of one track and channel, and tempo
// and time-signature meta events into the global track.
//
// Every count and length is checked against the file; a truncated or hostile
// file is refused with the reason and where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/song_writer.h"

// A channel message (status 0x80..0xEF) or a tempo/meter change, at its
// absolute tick in the file's division.
struct MidiEvent {
    std::uint64_t tick;
    std::uint8_t status;    // 0x80..0xEF, or 0xFF for a meta event kept below
    std::uint8_t data[2];   // data bytes; for metas: unused
    std::uint32_t tempo;    // meta 0x51: microseconds per quarter note, else 0
    std::uint8_t meter[3];  // meta 0x58: numerator, denominator, 32nds per quarter
    bool is_tempo;          // meta 0x51 (otherwise 0x58 when status is 0xFF)
};

struct MidiFile {
    std::uint32_t format;
    std::uint32_t division;  // ticks per quarter note
    std::vector<std::vector<MidiEvent>> tracks;
};

// Reads a whole file's bytes. On failure returns false with the reason.
bool midi_read(const std::uint8_t* data, std::size_t size, MidiFile* file, std::string* error);

// The events of one track and MIDI channel as song streams, ticks rescaled
// from the file's division to the song's; refused when a tick does not land
// exactly on the song's grid.
bool midi_import_channel(const MidiFile& file, std::uint32_t track, std::uint32_t channel,
                         std::uint32_t division, ChannelDesc* out, std::string* error);

// The tempo and time-signature events of every track as the song's global track.
bool midi_import_tempo(const MidiFile& file, std::uint32_t division, std::vector<TempoEvent>* out,
                       std::string* error);
