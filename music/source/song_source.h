// The song source: a TOML text that describes a song by name (settings, tempo
// track, global parameters, patches, channels of events, speech texts), and its
// compiler to the binary song format. The README's song-source section has the
// full vocabulary.
//
// Problems name the file, line and column and what was expected; the compiler
// never throws to its callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music/problem.h"
#include "music/song_writer.h"

// Reads source text into a song description. path names the text in messages
// and is the base for MIDI files the source names. On failure returns false
// with a source problem at its line and column.
bool song_source_compile(std::string_view text, const std::string& path, SongDesc* desc,
                         Problem* problem);

// Compiles source text into a blob that the player opens at 44100 Hz.
bool song_source_build(std::string_view text, const std::string& path,
                       std::vector<std::uint8_t>* blob, Problem* problem);

// Reads a whole file of at most limit bytes; otherwise false with a file
// problem (one that cannot be opened or read, or is larger than limit).
bool song_read_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* data,
                    Problem* problem);

// True when a file name ends in ".toml": a song source rather than a blob.
bool song_source_is_source(std::string_view path);

// A song from a file: a source compiled (".toml") or a blob read as it is.
// The blob is not checked here (see song_parse); a problem is a file problem
// or a source problem.
bool song_load(const std::string& path, std::vector<std::uint8_t>* blob, Problem* problem);
