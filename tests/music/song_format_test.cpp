/*
 * Tests song_parse on songs laid out byte by byte, on fixture songs with one field swapped, and on
 * cut-off blobs. Songs come from song_build, which checks its input, or from song_build_raw, which
 * does not, so that malformed fields still reach the parser. The layout holds pointers into the
 * parsed blob, so each check compares them with offsets in that same buffer. Size fields are four
 * little-endian bytes that come right before the section they describe.
 */
#include "music/song_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/music/fixture_song.h"
#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Narrows each value to one byte, so values such as 200 or 0xAB land as single raw bytes.
void put(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(std::uint8_t(b));
}

// A song assembled byte by byte, with every offset worked out by hand:
//   0 header, 12 global track (2 events), 32 channel 0, 90 channel 1 (absent),
//   94 channel 2, 139 channels 3..15 (absent), 191 globals, 217 patch map,
//   315 speech size 0, end at 319.
Bytes hand_song() {
    Bytes b;
    song_put_u32(b, 96);                                       // division
    song_put_u32(b, 500);                                      // length
    song_put_u32(b, 2);                                        // G
    // Delta planes hold the low bytes of both events first (0, 0x2C), then the middle bytes (0,
    // 1), then the high bytes, so event 1's delta is 0x012C = 300.
    put(b, {0x00, 0x2C, 0x00, 0x01, 0x00, 0x00});              // deltas 0 and 300
    // Each tempo is four little-endian bytes: 500000 = 0x07A120 and 371519 = 0x05AB3F. With the
    // six meter bytes the track is 6 + 8 + 6 = 20 bytes, which puts channel 0 at 12 + 20 = 32.
    put(b, {0x20, 0xA1, 0x07, 0x00, 0x3F, 0xAB, 0x05, 0x00});  // 500000, 371519
    put(b, {4, 3, 4, 4, 8, 8});                                // meters
    // Channel 0 at 32.
    song_put_u32(b, 2);
    // Delta planes (5, 0), (0, 0), (0, 0), then the note plane (100, 200) and the velocity plane
    // (10, 20). These 10 bytes from 36 put the program count at 46.
    put(b, {5, 0, 0, 0, 0, 0, 100, 200, 10, 20});  // notes at 36
    song_put_u32(b, 1);
    // One event is three delta bytes plus the value, filling 50..53, so the bend count sits at 54.
    put(b, {0, 0, 0, 3});  // program at 50
    song_put_u32(b, 0);    // bends (54)
    // Six empty controller streams fill 58..81, so the seventh stream's count is at 82 and its
    // data at 86.
    for (int k = 0; k < 6; ++k) song_put_u32(b, 0);
    song_put_u32(b, 1);
    // With a single event, its three plane bytes are simply its delta's bytes from low to high.
    put(b, {0x03, 0x02, 0x01, 7});  // controller 7 at 86, delta 0x010203
    // Channel 1 at 90: absent.
    song_put_u32(b, 0);
    // Channel 2 at 94.
    song_put_u32(b, 1);
    // Three delta bytes, note 48 and velocity 127; the nine empty streams after it end at 98 + 5 +
    // 36 = 139.
    put(b, {0, 0, 0, 48, 127});  // notes at 98
    for (int k = 0; k < 9; ++k) song_put_u32(b, 0);
    // Thirteen absent channels of four bytes each reach 191, where the globals size field goes.
    for (int c = 3; c < 16; ++c) song_put_u32(b, 0);
    song_put_u32(b, 22);  // globals at 195
    for (int i = 0; i < 22; ++i) b.push_back(std::uint8_t(i));
    // The 94 map bytes run from 221 to 315, which leaves the speech size field at 315..318.
    song_put_u32(b, 94);  // patch map at 221
    Bytes map = song_test_patch_map();
    b.insert(b.end(), map.begin(), map.end());
    song_put_u32(b, 0);  // no speech
    return b;
}

TEST(SongParse, HandAssembledSongGivesStreamsAtTheirOffsets) {
    const Bytes b = hand_song();
    ASSERT_EQ(b.size(), 319u);
    SongLayout s{};
    ASSERT_EQ(song_parse(b.data(), b.size(), &s), SongError::kNone);
    EXPECT_EQ(s.division, 96u);
    EXPECT_EQ(s.division_x10000, 960000u);
    EXPECT_EQ(s.length, 500u);
    EXPECT_EQ(s.global.count, 2u);
    EXPECT_EQ(s.global.data, b.data() + 12);
    // Stream planes are read at a stride equal to the event count, so starting one byte in picks
    // event 1: 0x2C + 0x01 × 256 = 300.
    EXPECT_EQ(song_event_delta(s.global.data + 1, 2), 300u);
    const auto* c0 = s.channel[0];
    EXPECT_EQ(c0[kStreamNotes].count, 2u);
    EXPECT_EQ(c0[kStreamNotes].data, b.data() + 36);
    EXPECT_EQ(c0[kStreamProgram].count, 1u);
    EXPECT_EQ(c0[kStreamProgram].data, b.data() + 50);
    EXPECT_EQ(c0[kStreamBend].count, 0u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(c0[kStreamController1 + k].count, 0u) << k;
    EXPECT_EQ(c0[kStreamController1 + 6].count, 1u);
    EXPECT_EQ(c0[kStreamController1 + 6].data, b.data() + 86);
    EXPECT_EQ(song_event_delta(c0[kStreamController1 + 6].data, 1), 0x010203u);
    // Note plane 3 (note numbers) of a 2-event stream starts 3·2 bytes in.
    EXPECT_EQ(c0[kStreamNotes].data[3 * 2 + 1], 200);
    EXPECT_EQ(s.channel[1][kStreamNotes].count, 0u);
    EXPECT_EQ(s.channel[2][kStreamNotes].count, 1u);
    EXPECT_EQ(s.channel[2][kStreamNotes].data, b.data() + 98);
    for (int c = 3; c < 16; ++c) EXPECT_EQ(s.channel[c][kStreamNotes].count, 0u) << c;
    EXPECT_EQ(s.globals, b.data() + 195);
    EXPECT_EQ(s.globals_size, 22u);
    EXPECT_EQ(s.patch_map, b.data() + 221);
    EXPECT_EQ(s.patch_map_size, 94u);
    EXPECT_EQ(s.patch_count, 1u);
    // With a speech size of 0, every text entry points at a single blank rather than being null.
    for (const char* text : s.texts.text) EXPECT_STREQ(text, " ");
    EXPECT_EQ(s.end, 319u);
}

// Builds the fixture with one field replaced, unchecked; the writer fills in the sizes.
Bytes with_globals(std::size_t size) {
    SongDesc desc = fixture_song_desc();
    // Every byte is 1, a legal value, so only the length decides the result.
    desc.globals.assign(size, 1);
    return song_build_raw(desc);
}

Bytes with_patch_map(Bytes map) {
    SongDesc desc = fixture_song_desc();
    desc.patch_map = std::move(map);
    return song_build_raw(desc);
}

// One patch of 90 + 3·mods bytes at offset 4, padded to size bytes.
Bytes patch_map_of(std::size_t size, int polyphony = 1, int mods = 0) {
    Bytes map;
    // The first offset, 4, also ends the offset table, so this map has one patch, starting right
    // after the table.
    song_put_u32(map, 4);
    map.resize(size, 0);
    // Below 94 bytes, header bytes 88 and 89 would lie past the end, so they are not written; the
    // header-past-map case uses 93.
    if (size >= 4 + 90) {
        map[4 + 88] = std::uint8_t(polyphony);
        map[4 + 89] = std::uint8_t(mods);
    }
    return map;
}

Bytes with_speech(std::uint32_t size_field, Bytes section) {
    // The speech size is the last field of a song without texts: replace it.
    SongDesc desc = fixture_song_desc();
    desc.texts.clear();
    Bytes b = song_build(desc);
    // Drops the four-byte size field that song_build wrote last, whatever it held, before the
    // replacement is appended.
    b.resize(b.size() - 4);
    song_put_u32(b, size_field);
    // The appended section need not match size_field, which is how the truncated cases are built.
    b.insert(b.end(), section.begin(), section.end());
    return b;
}

// A speech section of exactly size bytes holding the given texts.
Bytes speech_section(std::size_t size, const std::vector<std::string>& texts) {
    Bytes s;
    song_put_u32(s, std::uint32_t(texts.size()));
    // Texts start after the count and the offset table, so with two texts the first offset is 4 +
    // 8 = 12.
    std::uint32_t offset = 4 + 4 * std::uint32_t(texts.size());
    for (const auto& t : texts) {
        song_put_u32(s, offset);
        // Each text takes its length plus one NUL.
        offset += std::uint32_t(t.size()) + 1;
    }
    for (const auto& t : texts) {
        s.insert(s.end(), t.begin(), t.end());
        s.push_back(0);
    }
    // Pads with zeros up to size; a smaller size would cut the content instead.
    s.resize(size, 0);
    return s;
}

// The static layout is overwritten by each call and points into the caller's blob, so callers read
// only the returned error.
SongError parse(const Bytes& b) {
    static SongLayout s;
    return song_parse(b.data(), b.size(), &s);
}

TEST(SongParse, SizeLimitsAtAndPastTheirBounds) {
    struct Case {
        const char* name;
        Bytes blob;
        SongError expected;
    };
    // The count field reads 0x0101 = 257 and all offsets are zero; the test expects the count
    // alone to be refused.
    Bytes many_texts(4 + 4 * 257, 0);
    many_texts[0] = 1;
    many_texts[1] = 1;  // 257
    const std::vector<std::string> texts256(256, "a");
    const Case cases[] = {
        {"globals 22", with_globals(22), SongError::kNone},
        {"globals 21", with_globals(21), SongError::kGlobalsTooSmall},
        {"globals 16384", with_globals(16384), SongError::kNone},
        {"globals 16385", with_globals(16385), SongError::kGlobalsTooLarge},
        {"patch map 1048576", with_patch_map(patch_map_of(1048576)), SongError::kNone},
        {"patch map 1048577", with_patch_map(patch_map_of(1048577)), SongError::kPatchMapTooLarge},
        {"256 texts", with_speech(4 + 256 * 4 + 512, speech_section(4 + 256 * 4 + 512, texts256)),
         SongError::kNone},
        {"257 texts", with_speech(std::uint32_t(many_texts.size()), many_texts),
         SongError::kSpeechTooManyTexts},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.blob), c.expected) << c.name;
}

TEST(SongParse, GlobalParameterBytesMustBeBelow128) {
    // 0 and 21 are the ends of the 22 checked bytes, and 22 is the first byte after them.
    for (int at : {0, 21, 22}) {
        SongDesc desc = fixture_song_desc();
        desc.globals.assign(23, 127);
        desc.globals[std::size_t(at)] = 128;  // byte 22 is not read by the synthesizer
        EXPECT_EQ(parse(song_build_raw(desc)),
                  at < 22 ? SongError::kGlobalsParameterRange : SongError::kNone)
            << at;
    }
}

TEST(SongParse, SizeFieldsThatWouldBeNegativeAreTooLarge) {
    Bytes b = song_build(fixture_song_desc());
    SongLayout s{};
    ASSERT_EQ(song_parse(b.data(), b.size(), &s), SongError::kNone);
    // Each size field is the four bytes just before the section it measures.
    const std::size_t globals_field = std::size_t(s.globals - b.data()) - 4;
    const std::size_t map_field = std::size_t(s.patch_map - b.data()) - 4;
    Bytes g = b;
    // 0xFFFFFFFF would read as -1 if signed; the test expects a too-large error, not a wrapped
    // size.
    std::memset(g.data() + globals_field, 0xFF, 4);
    EXPECT_EQ(parse(g), SongError::kGlobalsTooLarge);
    Bytes m = b;
    std::memset(m.data() + map_field, 0xFF, 4);
    EXPECT_EQ(parse(m), SongError::kPatchMapTooLarge);
}

TEST(SongParse, SpeechSectionPresentOnlyForSizes1To8191) {
    SongLayout s{};
    // X = 0 and X = 8192: no section, every entry a single blank, nothing read after.
    for (std::uint32_t x : {0u, 8192u, 0xFFFFFFFFu}) {
        const Bytes b = with_speech(x, {});
        ASSERT_EQ(song_parse(b.data(), b.size(), &s), SongError::kNone) << x;
        EXPECT_EQ(s.end, b.size());
        for (const char* text : s.texts.text) ASSERT_STREQ(text, " ") << x;
    }
    // X = 8191: a section, its texts where the offsets say, the rest null.
    const Bytes b = with_speech(8191, speech_section(8191, {"one ", "two "}));
    ASSERT_EQ(song_parse(b.data(), b.size(), &s), SongError::kNone);
    EXPECT_EQ(s.end, b.size());
    // The section is the blob's last 8191 bytes, so text 0 starts 12 bytes in, after the count and
    // two offsets.
    const std::size_t base = b.size() - 8191;
    EXPECT_EQ(s.texts.text[0], reinterpret_cast<const char*>(b.data() + base + 12));
    EXPECT_STREQ(s.texts.text[0], "one ");
    EXPECT_STREQ(s.texts.text[1], "two ");
    // Entries past the section's count are null, unlike the single blanks given when there is no
    // section.
    for (std::uint32_t i = 2; i < SONG_TEXT_COUNT; ++i) EXPECT_EQ(s.texts.text[i], nullptr) << i;
}

TEST(SongParse, RejectsMalformedSpeechSections) {
    Bytes no_nul = speech_section(16, {"abcdefg"});  // the NUL is byte 15
    no_nul.resize(15);
    Bytes outside = speech_section(16, {"abc"});
    outside[4] = 16;  // offset 16 of a 16-byte section
    // Size 3 has no room for the count. Size 8 with count 2 needs 4 + 8 = 12 bytes of offsets.
    // Size 40 promises more than the 16 bytes appended.
    const struct {
        const char* name;
        Bytes blob;
        SongError expected;
    } cases[] = {
        {"count field cut", with_speech(3, {1, 0, 0}), SongError::kSpeechOffsetsTruncated},
        {"offsets past section", with_speech(8, {2, 0, 0, 0, 8, 0, 0, 0}),
         SongError::kSpeechOffsetsTruncated},
        {"text outside", with_speech(16, outside), SongError::kSpeechTextOutside},
        {"no NUL", with_speech(15, no_nul), SongError::kSpeechTextUnterminated},
        {"section past file", with_speech(40, speech_section(16, {"abc"})),
         SongError::kSpeechTruncated},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.blob), c.expected) << c.name;
}

TEST(SongParse, RejectsMalformedPatchMaps) {
    Bytes table_zero = patch_map_of(94);
    table_zero[0] = 0;
    Bytes table_odd = patch_map_of(94);
    // 6 is not a multiple of four, so it cannot end a table of four-byte offsets.
    table_odd[0] = 6;
    Bytes table_past = patch_map_of(94);
    // 96 lies past the end of the 94-byte map.
    table_past[0] = 96;
    // Two entries: patch 0 at 8 (sound), patch 1 at `second` in a map of `size` bytes.
    auto two_patches = [](std::uint32_t second, std::size_t size) {
        Bytes map;
        song_put_u32(map, 8);
        song_put_u32(map, second);
        map.resize(size, 0);
        map[8 + 88] = 1;
        // The second polyphony byte is written only inside the map; otherwise it would fall past
        // the vector's end.
        if (second + 88 < size) map[second + 88] = 1;
        return map;
    };
    // Patch 1 at 98 ends at 98 + 90 = 188, so 188 bytes fit and 187 fall one short. Mod entries
    // take 3 bytes each, so two need 94 + 6.
    const struct {
        const char* name;
        Bytes map;
        SongError expected;
    } cases[] = {
        {"3-byte map", Bytes{4, 0, 0}, SongError::kPatchTableMalformed},
        {"first offset 0", table_zero, SongError::kPatchTableMalformed},
        {"first offset 6", table_odd, SongError::kPatchTableMalformed},
        {"first offset past map", table_past, SongError::kPatchTableMalformed},
        {"second patch fits", two_patches(98, 188), SongError::kNone},
        {"offset at map end", two_patches(188, 188), SongError::kPatchOutsideMap},
        {"offset into table", two_patches(4, 188), SongError::kPatchOutsideMap},
        {"second patch 89 bytes", two_patches(98, 187), SongError::kPatchPastMap},
        {"header past map", patch_map_of(93), SongError::kPatchPastMap},
        {"mod entries past map", patch_map_of(94 + 5, 1, 2), SongError::kPatchPastMap},
        {"mod entries fit", patch_map_of(94 + 6, 1, 2), SongError::kNone},
        {"polyphony 0", patch_map_of(94, 0), SongError::kPatchPolyphony},
        {"polyphony 64", patch_map_of(94, 64), SongError::kNone},
        {"polyphony 65", patch_map_of(94, 65), SongError::kPatchPolyphony},
        {"parameter 127",
         [] {
             auto m = patch_map_of(94);
             // Header byte 87 is range-checked like the global parameters: 127 passes and 128 is
             // refused.
             m[4 + 87] = 127;
             return m;
         }(),
         SongError::kNone},
        {"parameter 128",
         [] {
             auto m = patch_map_of(94);
             m[4 + 87] = 128;
             return m;
         }(),
         SongError::kPatchParameterRange},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(with_patch_map(c.map)), c.expected) << c.name;
}

TEST(SongParse, DivisionMustBePositiveAndItsTenThousandfoldFit) {
    // 429496 × 10000 = 4294960000 fits in 32 bits, while 429497 × 10000 = 4294970000 exceeds
    // 4294967295.
    for (std::uint32_t division : {0u, 1u, 429496u, 429497u, 0xFFFFFFFFu}) {
        SongDesc desc = fixture_song_desc();
        desc.division = division;
        const Bytes b = song_build_raw(desc);
        SongLayout s{};
        const bool ok = division >= 1 && division <= 429496;
        ASSERT_EQ(song_parse(b.data(), b.size(), &s),
                  ok ? SongError::kNone : SongError::kBadDivision)
            << division;
        if (ok) {
            // Widened to 64 bits so the expected product cannot wrap.
            EXPECT_EQ(std::uint64_t(s.division_x10000), std::uint64_t(division) * 10000);
        }
    }
}

TEST(SongParse, AbsentChannelIsFourBytesEvenWithOtherEventsListed) {
    SongDesc desc;
    desc.channels[0].notes = {{0, 60, 1}};
    desc.channels[1].programs = {{0, 5}};  // no notes: dropped with the channel
    desc.channels[1].controllers[6] = {{0, 100}};
    desc.channels[2].notes = {{0, 61, 1}};
    const Bytes b = song_build_raw(desc);
    SongLayout s{};
    ASSERT_EQ(song_parse(b.data(), b.size(), &s), SongError::kNone);
    // Channel 0 takes 4 + 5 + 9·4 bytes from offset 12; channel 1 four more.
    EXPECT_EQ(s.channel[0][kStreamNotes].data, b.data() + 16);
    EXPECT_EQ(s.channel[1][kStreamNotes].count, 0u);
    // 12 + 45 bytes for channel 0, 4 for absent channel 1, then channel 2's own count field.
    EXPECT_EQ(s.channel[2][kStreamNotes].data, b.data() + 12 + 45 + 4 + 4);
}

TEST(SongParse, FixtureParsesToItsEnd) {
    const Bytes b = fixture_song();
    SongLayout s{};
    ASSERT_EQ(song_parse(b.data(), b.size(), &s), SongError::kNone);
    EXPECT_EQ(s.end, b.size());
    EXPECT_EQ(s.patch_count, 2u);
    EXPECT_STREQ(s.texts.text[1], "wER_ld ");
}

TEST(SongParse, EveryTruncationIsRejectedWithAReason) {
    const Bytes full = fixture_song();
    // Every proper prefix, from empty up to one byte short, must fail.
    for (std::size_t size = 0; size < full.size(); ++size) {
        // An exact-size heap copy, so that the sanitizer catches any read past it.
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(size));
        SongLayout s{};
        const SongError error = song_parse(cut.data(), cut.size(), &s);
        EXPECT_NE(error, SongError::kNone) << "size " << size;
        // A failure must map to a named error, never to the text for values outside the enum.
        EXPECT_NE(std::string(song_error_message(error)), "unknown error");
    }
    SongLayout s{};
    EXPECT_EQ(song_parse(nullptr, 0, &s), SongError::kHeaderTruncated);
}

TEST(SongParse, EveryErrorHasItsOwnMessage) {
    std::set<std::string> seen;
    // Covers every value below kCount, kNone included, and requires distinct, non-empty texts.
    for (std::uint32_t e = 0; e < std::uint32_t(SongError::kCount); ++e) {
        const std::string text = song_error_message(SongError(e));
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    EXPECT_STREQ(song_error_message(SongError::kCount), "unknown error");
}

}  // namespace
