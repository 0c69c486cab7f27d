// Test helpers over the song writer: song_build writes a SongDesc and throws
// std::invalid_argument where the writer refuses, so tests read as one line.
#pragma once

#include <cstdint>
#include <vector>

#include "music/song_writer.h"

// A patch map of one program whose patch has no modulation entries, all
// parameters 0 and the given polyphony limit.
std::vector<std::uint8_t> song_test_patch_map(std::uint8_t polyphony = 1);

// The blob of a song; an empty globals record stands for 22 zero bytes and an
// empty patch map for song_test_patch_map().
std::vector<std::uint8_t> song_build(SongDesc desc);

// The same without the writer's checks, for malformed songs.
std::vector<std::uint8_t> song_build_raw(SongDesc desc);

// Appends a u32 in little-endian order (for tests that assemble blobs by hand).
void song_put_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
