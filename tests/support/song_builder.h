// Writes song blobs from event lists, so that tests can describe small songs by
// absolute ticks and absolute values. The builder computes the time deltas and
// the running-value differences and lays every stream out as byte planes.
//
// Events of a stream must be given in tick order, with gaps below 2^24 ticks;
// otherwise the builder throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TempoEvent {
    std::uint32_t tick;
    std::uint32_t tempo;  // microseconds per quarter note
    std::uint8_t meter[3] = {4, 4, 8};
};

// A note, program, pitch-bend or controller event. Notes use a (note) and b
// (velocity, 0 = note off); bends use a and b as the two data bytes; programs
// and controllers use a.
struct SongEvent {
    std::uint32_t tick;
    std::uint8_t a;
    std::uint8_t b = 0;
};

struct ChannelSpec {
    std::vector<SongEvent> notes;  // none: the channel is absent and the rest is dropped
    std::vector<SongEvent> programs;
    std::vector<SongEvent> bends;
    std::vector<SongEvent> controllers[7];  // controllers 1..7
};

struct SongSpec {
    std::uint32_t division = 128;
    std::uint32_t length = 0;
    std::vector<TempoEvent> tempo;
    ChannelSpec channels[16];
    std::vector<std::uint8_t> globals;    // empty: 22 zero bytes
    std::vector<std::uint8_t> patch_map;  // empty: song_test_patch_map()
    std::vector<std::string> texts;       // empty: no speech section (size 0)
    // When set, written as the speech size instead of the section's own size,
    // and the section is written only if texts are given.
    bool speech_size_override = false;
    std::uint32_t speech_size = 0;
};

// A patch map of one program whose patch has no modulation entries, all
// parameters 0 and the given polyphony limit.
std::vector<std::uint8_t> song_test_patch_map(std::uint8_t polyphony = 1);

// The blob of a song.
std::vector<std::uint8_t> song_build(const SongSpec& spec);

// Appends a u32 in little-endian order (for tests that assemble blobs by hand).
void song_put_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
