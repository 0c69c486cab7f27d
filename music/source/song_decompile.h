// Writes a song blob back as song source. Compiling the text gives the same
// bytes: sections the compiler would lay out differently (a patch map or speech
// section not in the canonical order) are written as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/problem.h"
#include "music/song_writer.h"

// The song description of a blob, as far as the compiler writes it: tempo,
// channel events, globals, and the patch map and speech section as bytes.
// Refuses what the player would refuse at 44100 Hz and bytes past the song's
// end, with a song problem (naming no file: the caller knows it).
bool song_decompile_desc(const std::uint8_t* blob, std::size_t size, SongDesc* desc,
                         Problem* problem);

// The source text of a blob.
bool song_decompile(const std::uint8_t* blob, std::size_t size, std::string* text,
                    Problem* problem);

// Note text for a channel's note events, or "" when the text form would not
// give back exactly these events (then the events are written as rows).
std::string song_decompile_notes(const std::vector<SongEvent>& notes, std::uint32_t division);
