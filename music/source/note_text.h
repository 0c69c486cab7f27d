// The compact note text of a song source's channel: note names or numbers
// with lengths and velocities, read left to right with a tick cursor.
//
//   @T            move the cursor to tick T
//   NOTE:LEN~GATE/VEL!
//                 a note (C4 = 60, A4 = 69, sharps #, flats b, octaves -1..9, or
//                 a MIDI number 0..127) at the cursor; the cursor moves on LEN
//                 ticks. The note sounds GATE ticks (default LEN). LEN and VEL
//                 default to the previous token's (at first: one quarter note and
//                 100). A trailing ! writes no note-off (one-shot sounds).
//   [N1 N2 ..]:LEN~GATE/VEL!
//                 a chord: every note starts at the cursor, which moves once
//   r:LEN         a rest
//   |             a bar line, ignored
//   # ...         a comment to the end of the line
//
// Each note gives a note-on and (without !) a note-off of velocity 0. Events
// come out ordered by tick, note-offs before note-ons on one tick, otherwise in
// written order. A key started again while it still sounds is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music/song_writer.h"

struct NoteTextResult {
    std::vector<SongEvent> events;  // note stream, velocity 0 = note off
    bool ok = true;
    std::size_t error_at = 0;  // byte offset in the text of the failing token
    std::string error;
};

// Reads note text; division sets the first default length.
NoteTextResult note_text_parse(std::string_view text, std::uint32_t division);

// The note name of a MIDI number: "C4", "C#4", "A-1".
std::string note_text_name(std::uint32_t note);
