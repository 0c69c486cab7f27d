// The game's compiled song holds the published figures of the embedded song:
// sizes, offsets, event counts, controller set-up, global parameters, patch
// shapes and the speech text. The blob is walked here byte by byte, apart from
// the reader, and the reader's layout is then compared with the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "music/embedded_song.h"
#include "music/song_format.h"

namespace {

// Total byte length of the blob; the speech section's end (7949 + 85) must land exactly here.
constexpr std::uint32_t kSongSize = 8034;
// Length field at offset 4, and also the largest note tick found across all channels.
constexpr std::uint32_t kLastTick = 20633;

struct ChannelFigures {
    std::uint32_t channel;
    std::uint32_t note_events;
    std::uint32_t zero_deltas;  // note events on the tick of the event before them
};

// Channels not listed are absent.
constexpr ChannelFigures kChannels[] = {
    {0, 242, 0},   {1, 312, 0}, {2, 16, 4}, {3, 33, 0},
    {5, 512, 256}, {6, 33, 0},  {8, 33, 0}, {9, 33, 0},
};

// Compared byte for byte with the 23 bytes that follow the size field at 6612, so order matters.
constexpr std::uint8_t kGlobals[23] = {42,  112, 32, 63, 100, 80, 62, 66, 0,  0,  64, 0,
                                       121, 0,   0,  1,  2,   90, 32, 20, 64, 64, 0};

struct PatchFigures {
    std::uint8_t polyphony;
    std::uint8_t entries;
};

// Indexed by patch number: byte 88 of each patch holds polyphony and byte 89 the entry count. The
// entry counts sum to 58, so 48 + 12 * 90 + 3 * 58 = 1302, the patch map's size.
constexpr PatchFigures kPatches[12] = {{1, 5}, {4, 4}, {6, 4}, {1, 5},  {4, 4},  {2, 4},
                                       {1, 4}, {1, 2}, {6, 5}, {2, 10}, {16, 6}, {1, 5}};

// Patch 0's modulation entries: source, amount, destination.
constexpr std::uint8_t kPatch0Entries[5][3] = {
    {0, 127, 37}, {9, 127, 4}, {10, 127, 19}, {7, 127, 59}, {9, 127, 10}};

// Holds 76 characters; the blob stores them with the terminating NUL, 77 bytes, which fills the
// 85-byte section after two 4-byte fields.
constexpr char kSpeechText[] =
    "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ";

// Reads a little-endian u32. An offset past the end fails the expectation and yields 0, so a walk
// over a short blob sees empty counts instead of reading out of bounds.
std::uint32_t u32_at(std::uint32_t offset) {
    EXPECT_LE(offset + 4, embedded_song_size);
    if (offset + 4 > embedded_song_size) return 0;
    const std::uint8_t* p = embedded_song + offset;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// One decoded event: absolute tick and the running values of its data planes.
struct Event {
    std::uint32_t tick;
    std::array<std::uint8_t, 2> value;
    // Also true for a first event at tick 0, since only the delta is tested.
    bool zero_delta;
};

// A stream read by hand: a count, then delta planes and data planes.
struct Stream {
    std::uint32_t offset;  // of its count field
    std::uint32_t size;    // bytes including the count
    std::vector<Event> events;
};

// The count is followed by n bytes per plane: three delta planes (low, middle, high byte) and then
// the data planes. With n = 2 and planes = 2 the stream takes 4 + 2 * 5 = 14 bytes. The running
// array has two entries, so planes must not exceed 2.
Stream read_stream(std::uint32_t offset, std::uint32_t planes) {
    Stream s{offset, 4, {}};
    const std::uint32_t n = u32_at(offset);
    s.size = 4 + n * (3 + planes);
    EXPECT_LE(offset + s.size, embedded_song_size);
    if (offset + s.size > embedded_song_size) return s;
    const std::uint8_t* data = embedded_song + offset + 4;
    std::uint32_t tick = 0;
    std::array<std::uint8_t, 2> running{};
    for (std::uint32_t i = 0; i < n; ++i) {
        // Delta byte i of each delta plane sits n bytes apart, giving a 24-bit delta of at most
        // 16777215 ticks.
        const std::uint32_t delta =
            data[i] | std::uint32_t(data[n + i]) << 8 | std::uint32_t(data[2 * n + i]) << 16;
        tick += delta;
        for (std::uint32_t j = 0; j < planes; ++j)
            running[j] = std::uint8_t(running[j] + data[(3 + j) * n + i]);
        s.events.push_back({tick, running, delta == 0});
    }
    return s;
}

// The streams of one channel record in stored order: notes, program, bend,
// controllers 1..7.
struct ChannelRecord {
    std::uint32_t offset;
    std::uint32_t size;
    std::vector<Stream> streams;
};

struct Walk {
    std::uint32_t channels_offset;
    ChannelRecord channel[16];
    std::uint32_t globals_offset;  // of the size field
    std::uint32_t patch_map_offset;
    std::uint32_t speech_offset;
};

// Walks the blob in order, so each section's offset depends on the sizes of all sections before
// it. A 12-byte header (three u32 fields) is followed by 10 bytes per global event, then 16
// channel records, the globals, the patch map and the speech. Each size field is skipped together
// with its own 4 bytes: 6612 + 4 + 23 = 6639 and 6639 + 4 + 1302 = 7945.
Walk walk_song() {
    Walk w{};
    const std::uint32_t global_events = u32_at(8);
    std::uint32_t at = 12 + 10 * global_events;
    w.channels_offset = at;
    for (std::uint32_t c = 0; c < 16; ++c) {
        ChannelRecord& rec = w.channel[c];
        rec.offset = at;
        // A zero count in the record's first stream marks an absent channel stored as that single
        // 4-byte field with no streams. A present channel reads every stream, empty ones included.
        if (u32_at(at) == 0) {
            rec.size = 4;
            at += 4;
            continue;
        }
        for (std::uint32_t s = 0; s < SONG_STREAM_COUNT; ++s) {
            rec.streams.push_back(read_stream(at, song_stream_planes(s)));
            at += rec.streams.back().size;
        }
        rec.size = at - rec.offset;
    }
    w.globals_offset = at;
    at += 4 + u32_at(at);
    w.patch_map_offset = at;
    at += 4 + u32_at(at);
    w.speech_offset = at;
    return w;
}

// Linear search; a null result means the channel is absent and its record must be 4 bytes.
const ChannelFigures* figures_of(std::uint32_t channel) {
    for (const ChannelFigures& f : kChannels)
        if (f.channel == channel) return &f;
    return nullptr;
}

class EmbeddedSong : public ::testing::Test {
  protected:
    // Built again for each test, so a test sees a fresh walk.
    Walk walk = walk_song();
};

TEST_F(EmbeddedSong, HeaderAndGlobalTrack) {
    ASSERT_EQ(embedded_song_size, kSongSize);
    EXPECT_EQ(u32_at(0), 128u);       // division
    EXPECT_EQ(u32_at(4), kLastTick);  // song length
    ASSERT_EQ(u32_at(8), 1u);         // one global event
    const std::uint8_t* event = embedded_song + 12;
    // Bytes 0 to 2 form the 24-bit tick delta. The u32 at offset 15 takes event bytes 3 to 6, and
    // bytes 7 to 9 follow it.
    EXPECT_EQ(event[0] | event[1] << 8 | event[2] << 16, 0);  // at tick 0
    EXPECT_EQ(u32_at(15), 371519u);                           // microseconds per quarter
    EXPECT_EQ(event[7], 4);                                   // meter 4, 4, 8
    EXPECT_EQ(event[8], 4);
    EXPECT_EQ(event[9], 8);
}

TEST_F(EmbeddedSong, ChannelRecordsAndNoteStreams) {
    // 12 header bytes plus 10 bytes for the single global event gives 22.
    EXPECT_EQ(walk.channels_offset, 22u);
    EXPECT_EQ(walk.channel[0].offset, 22u);
    EXPECT_EQ(walk.channel[0].size, 1271u);
    std::uint32_t last_tick = 0;
    for (std::uint32_t c = 0; c < 16; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const ChannelRecord& rec = walk.channel[c];
        const ChannelFigures* f = figures_of(c);
        if (!f) {
            EXPECT_EQ(rec.size, 4u);
            continue;
        }
        ASSERT_EQ(rec.streams.size(), std::size_t(SONG_STREAM_COUNT));
        const std::vector<Event>& notes = rec.streams[kStreamNotes].events;
        EXPECT_EQ(notes.size(), f->note_events);
        std::uint32_t zeros = 0;
        for (const Event& e : notes) {
            zeros += e.zero_delta;
            EXPECT_LE(e.value[0], 127) << "note at tick " << e.tick;
            EXPECT_LE(e.value[1], 127) << "velocity at tick " << e.tick;
            last_tick = std::max(last_tick, e.tick);
        }
        EXPECT_EQ(zeros, f->zero_deltas);
    }
    // Taken over all channels, so the song's length must equal the latest note tick in any
    // channel.
    EXPECT_EQ(last_tick, kLastTick);
}

// Per present channel: programs at ticks 0 and 1 selecting the channel's own
// number, one centred pitch bend at tick 1, controller 6 = 12 and controller
// 7 = 100 at tick 1, nothing on controllers 1 to 5.
TEST_F(EmbeddedSong, ChannelSetUp) {
    for (const ChannelFigures& f : kChannels) {
        SCOPED_TRACE("channel " + std::to_string(f.channel));
        const ChannelRecord& rec = walk.channel[f.channel];
        ASSERT_EQ(rec.streams.size(), std::size_t(SONG_STREAM_COUNT));
        const std::vector<Event>& program = rec.streams[kStreamProgram].events;
        ASSERT_EQ(program.size(), 2u);
        for (std::uint32_t i = 0; i < 2; ++i) {
            // The program events fall on ticks 0 and 1, one at each.
            EXPECT_EQ(program[i].tick, i);
            EXPECT_EQ(program[i].value[0], f.channel);
        }
        const std::vector<Event>& bend = rec.streams[kStreamBend].events;
        ASSERT_EQ(bend.size(), 1u);
        EXPECT_EQ(bend[0].tick, 1u);
        EXPECT_EQ(bend[0].value[0], 0);
        EXPECT_EQ(bend[0].value[1], 64);
        for (std::uint32_t cc = 1; cc <= 5; ++cc)
            EXPECT_TRUE(rec.streams[kStreamController1 + cc - 1].events.empty()) << "cc" << cc;
        const std::uint8_t expected[2] = {12, 100};
        for (std::uint32_t i = 0; i < 2; ++i) {
            const std::vector<Event>& cc = rec.streams[kStreamController1 + 5 + i].events;
            ASSERT_EQ(cc.size(), 1u);
            EXPECT_EQ(cc[0].tick, 1u);
            EXPECT_EQ(cc[0].value[0], expected[i]);
        }
    }
}

TEST_F(EmbeddedSong, GlobalParameters) {
    ASSERT_EQ(walk.globals_offset, 6612u);
    ASSERT_EQ(u32_at(6612), 23u);
    EXPECT_EQ(std::memcmp(embedded_song + 6616, kGlobals, sizeof kGlobals), 0);
}

TEST_F(EmbeddedSong, PatchMap) {
    ASSERT_EQ(walk.patch_map_offset, 6639u);
    const std::uint32_t map_size = u32_at(6639);
    ASSERT_EQ(map_size, 1302u);
    const std::uint32_t map = 6643;
    ASSERT_EQ(u32_at(map), 48u);  // 12 offsets, then the first patch
    std::uint32_t expected_offset = 48;
    for (std::uint32_t p = 0; p < 12; ++p) {
        SCOPED_TRACE("patch " + std::to_string(p));
        ASSERT_EQ(u32_at(map + 4 * p), expected_offset);
        const std::uint8_t* patch = embedded_song + map + expected_offset;
        // The 88 bytes before the polyphony byte must each fit in 7 bits.
        for (std::uint32_t i = 0; i < 88; ++i) EXPECT_LE(patch[i], 127) << "byte " << i;
        EXPECT_EQ(patch[88], kPatches[p].polyphony);
        ASSERT_EQ(patch[89], kPatches[p].entries);
        bool volume_from_cc7 = false;
        for (std::uint32_t e = 0; e < patch[89]; ++e) {
            const std::uint8_t* entry = patch + 90 + 3 * e;
            // Each patch needs at least one entry with exactly these three bytes; a partial match
            // does not count.
            volume_from_cc7 |= entry[0] == 7 && entry[1] == 127 && entry[2] == 59;
        }
        EXPECT_TRUE(volume_from_cc7);
        // Patches lie back to back, each 90 bytes plus 3 per entry, so the next offset follows
        // from this one.
        expected_offset += 90 + 3 * patch[89];
    }
    EXPECT_EQ(expected_offset, map_size);
    const std::uint8_t* patch0 = embedded_song + map + 48;
    EXPECT_EQ(patch0[59], 19);  // channel volume
    EXPECT_EQ(std::memcmp(patch0 + 90, kPatch0Entries, sizeof kPatch0Entries), 0);
}

TEST_F(EmbeddedSong, SpeechSection) {
    ASSERT_EQ(walk.speech_offset, 7945u);
    ASSERT_EQ(u32_at(7945), 85u);
    const std::uint32_t base = 7949;
    EXPECT_EQ(base + 85, kSongSize);  // the section ends the song
    ASSERT_EQ(u32_at(base), 1u);
    ASSERT_EQ(u32_at(base + 4), 8u);
    const char* text = reinterpret_cast<const char*>(embedded_song + base + 8);
    EXPECT_EQ(std::strlen(kSpeechText), 76u);
    EXPECT_EQ(std::string(text, 77), std::string(kSpeechText, 77));  // with its NUL
}

// The reader finds the same sections and streams as the walk.
TEST_F(EmbeddedSong, ReaderAgreesWithTheWalk) {
    SongLayout layout;
    // The reader's layout points past each size field, which is why 4 is added to the walk's
    // offsets below.
    ASSERT_EQ(song_parse(embedded_song, embedded_song_size, &layout), SongError::kNone);
    EXPECT_EQ(layout.end, kSongSize);
    EXPECT_EQ(layout.length, kLastTick);
    EXPECT_EQ(layout.globals, embedded_song + walk.globals_offset + 4);
    EXPECT_EQ(layout.patch_map, embedded_song + walk.patch_map_offset + 4);
    EXPECT_EQ(layout.patch_count, 12u);
    // The reader's first text points 8 bytes into the section body, skipping the two u32 fields
    // that SpeechSection checks.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(layout.texts.text[0]),
              embedded_song + walk.speech_offset + 4 + 8);
    for (std::uint32_t c = 0; c < 16; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        if (walk.channel[c].streams.empty()) {
            // Absent channels are checked only by their notes count.
            EXPECT_EQ(layout.channel[c][kStreamNotes].count, 0u);
            continue;
        }
        for (std::uint32_t s = 0; s < SONG_STREAM_COUNT; ++s) {
            const Stream& st = walk.channel[c].streams[s];
            EXPECT_EQ(layout.channel[c][s].count, st.events.size());
            if (!st.events.empty()) {
                // Data pointers are compared only for non-empty streams, since an empty stream has
                // no data after its count.
                EXPECT_EQ(layout.channel[c][s].data, embedded_song + st.offset + 4);
            }
        }
    }
}

}  // namespace
