// Writes song blobs from absolute event lists: the writer computes the time
// deltas and running-value differences, lays every stream out as byte planes
// and fills in the section sizes. The song source compiler, the tools and the
// tests all write songs through it.
//
// The writer refuses what the format cannot hold or the player would refuse to
// open: events out of tick order or 2^24 ticks apart, data values above 127,
// events on a channel without notes (its record would drop them), sections over
// their size limits, malformed patch maps and global records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/song_format.h"
#include "synth/patch.h"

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

struct ChannelDesc {
    std::vector<SongEvent> notes;  // none: the channel is absent
    std::vector<SongEvent> programs;
    std::vector<SongEvent> bends;
    std::vector<SongEvent> controllers[7];  // controllers 1..7
};

// One program's sound: patch bytes 0..87, polyphony, modulation entries.
struct PatchDesc {
    std::uint8_t params[PATCH_MOD_DESTINATION_END] = {};
    std::uint8_t polyphony = 1;
    std::vector<ModEntry> mods;
};

struct SongDesc {
    std::uint32_t division = 128;
    std::uint32_t length = 0;  // the song-length field, written as given
    std::vector<TempoEvent> tempo;
    ChannelDesc channels[SONG_CHANNEL_COUNT];
    std::vector<std::uint8_t> globals;    // the GlobalParams record, 22..16384 bytes
    std::vector<std::uint8_t> patch_map;  // a patch map (see song_write_patch_map)
    // Speech: texts laid out one after another, or (when speech_raw is set) the
    // section's bytes exactly as given. With neither, the size field is
    // speech_absent_size: 0 or a value above 8191, both meaning no section.
    std::vector<std::string> texts;
    bool speech_raw = false;
    std::vector<std::uint8_t> speech_bytes;
    std::uint32_t speech_absent_size = 0;
};

// Writes the blob of a song. On failure returns false with a one-line reason
// in error and leaves blob empty.
bool song_write(const SongDesc& desc, std::vector<std::uint8_t>* blob, std::string* error);

// A patch map with one patch per program, in order; refused when a patch is
// out of range (polyphony, parameter bytes) or the map is too large.
bool song_write_patch_map(const std::vector<PatchDesc>& patches, std::vector<std::uint8_t>* map,
                          std::string* error);

// Lays a song out exactly as given, without the checks: ticks out of order wrap
// their 24-bit deltas, values and section sizes are written as they are. For
// tests and tools that need malformed blobs.
std::vector<std::uint8_t> song_write_raw(const SongDesc& desc);

// The same layout without the checks (for tests of malformed maps).
std::vector<std::uint8_t> song_write_patch_map_raw(const std::vector<PatchDesc>& patches);

// The tick of the last event of the song (tempo and channel events); 0 for none.
std::uint32_t song_last_tick(const SongDesc& desc);

// The name of a channel stream for messages: "notes", "program", "bend", "cc1".."cc7".
const char* song_stream_name(std::uint32_t stream);

// The events of stream s (kStreamNotes..) of a channel.
const std::vector<SongEvent>& song_channel_stream(const ChannelDesc& channel, std::uint32_t s);
std::vector<SongEvent>& song_channel_stream(ChannelDesc& channel, std::uint32_t s);
