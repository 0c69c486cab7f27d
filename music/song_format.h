// Reader of the binary song format: a global tempo track, sixteen channels of
// delta-coded event streams stored as byte planes, the synthesizer's global
// parameters and patch map, and an optional table of speech texts.
//
// The game's embedded song is trusted, but the same reader serves tools that
// open files from users, so every count, size and offset is checked against the
// blob before it is used. The blob is read in place and must outlive the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/synth_limits.h"

// Why a song cannot be opened. One list for the reader and for the player's
// open-time checks; song_error_message gives the text of each.
enum class SongError : std::uint32_t {
    kNone = 0,
    kHeaderTruncated,
    kBadDivision,
    kGlobalTrackTruncated,
    kChannelTruncated,
    kGlobalsTruncated,
    kGlobalsTooSmall,
    kGlobalsTooLarge,
    kGlobalsParameterRange,
    kPatchMapTruncated,
    kPatchMapTooLarge,
    kPatchTableMalformed,
    kPatchOutsideMap,
    kPatchPastMap,
    kPatchPolyphony,
    kPatchParameterRange,
    kSpeechTruncated,
    kSpeechTooManyTexts,
    kSpeechOffsetsTruncated,
    kSpeechTextOutside,
    kSpeechTextUnterminated,
    kBadSampleRate,
    kTickOverflow,
    kFrameOverflow,
    kMidiOverflow,
    kDataValueRange,
    kCount
};

// A short sentence saying what is wrong, for messages to users.
const char* song_error_message(SongError error);

// One event stream: its number of events and its first data byte. Event i's
// byte j lies at data[j * count + i]; bytes 0..2 are the 24-bit time delta.
struct StreamDescriptor {
    std::uint32_t count;
    const std::uint8_t* data;
};

// Streams of a channel, in the order they are kept (not the order they fire).
enum ChannelStream : std::uint32_t {
    kStreamNotes = 0,
    kStreamProgram = 1,
    kStreamBend = 2,
    kStreamController1 = 3,  // controllers 1..7 are streams 3..9
    SONG_STREAM_COUNT = 10,
};

constexpr std::uint32_t SONG_CHANNEL_COUNT = SYNTH_CHANNELS;  // a song drives every channel
constexpr std::uint32_t SONG_TEXT_COUNT = 256;
constexpr std::uint32_t SONG_GLOBAL_EVENT_SIZE = 10;  // delta 3, tempo 4, meter 3
constexpr std::uint32_t SONG_GLOBALS_MIN_SIZE = 22;   // bytes the synthesizer reads
constexpr std::uint32_t SONG_GLOBALS_MAX_SIZE = 16384;
constexpr std::uint32_t SONG_PATCH_MAP_MAX_SIZE = 1048576;
constexpr std::uint32_t SONG_SPEECH_MAX_SIZE = 8191;  // larger (or 0): no speech section
// Largest division whose × 10000 still fits in 32 bits.
constexpr std::uint32_t SONG_MAX_DIVISION = 0xFFFFFFFFu / 10000u;

// Bytes per event of each channel stream (delta 3 + data planes).
constexpr std::uint32_t song_stream_event_size(std::uint32_t stream) {
    return stream == kStreamNotes || stream == kStreamBend ? 5 : 4;
}

// Number of running data planes of each channel stream.
constexpr std::uint32_t song_stream_planes(std::uint32_t stream) {
    return song_stream_event_size(stream) - 3;
}

struct TextTable {
    const char* text[SONG_TEXT_COUNT];
};

// Everything the player needs from a song, pointing into the blob.
struct SongLayout {
    std::uint32_t division;         // ticks per quarter note, 1..SONG_MAX_DIVISION
    std::uint32_t division_x10000;  // divisor of the frame computation
    std::uint32_t length;           // tick of the last event; informative only
    StreamDescriptor global;        // 10-byte tempo and meter events
    StreamDescriptor channel[SONG_CHANNEL_COUNT]
                            [SONG_STREAM_COUNT];  // note count 0: channel absent
    const std::uint8_t* globals;                  // GlobalParams, globals_size >= 22 bytes
    std::uint32_t globals_size;
    const std::uint8_t* patch_map;  // patch_map_size bytes, every patch inside
    std::uint32_t patch_map_size;
    std::uint32_t patch_count;  // entries of the map's offset table
    TextTable texts;            // speech texts; all " " without a speech section
    std::size_t end;            // bytes read: the song ends here
};

// The 24-bit time delta of event index of a stream (index < count).
inline std::uint32_t song_event_delta(const std::uint8_t* plane0, std::uint32_t count) {
    return std::uint32_t(plane0[0]) | std::uint32_t(plane0[count]) << 8 |
           std::uint32_t(plane0[2 * std::size_t(count)]) << 16;
}

// Reads a song blob of size bytes into layout. On failure the layout is left
// in an unspecified state and the reason is returned.
SongError song_parse(const std::uint8_t* blob, std::size_t size, SongLayout* layout);
