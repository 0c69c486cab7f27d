// The song writer: byte layout worked out by hand, what song_parse reads back,
// and what the writer refuses.
#include "music/song_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Narrows each value to one byte, so values such as 246 or 'a' land as raw bytes.
void put(Bytes& b, std::initializer_list<int> bytes) {
    for (int v : bytes) b.push_back(std::uint8_t(v));
}

TEST(SongWriter, LaysOutPlanesRunningValuesAndSectionsAsWorkedOutByHand) {
    SongDesc desc;
    desc.division = 96;
    desc.length = 7;
    desc.tempo = {{5, 400000, {3, 4, 8}}};
    // Notes 100 then 44 (stored 100 and 44 - 100 = 200 mod 256), two on tick 0
    // (zero deltas) and a third 300 ticks later (delta planes 44, 1, 0).
    desc.channels[1].notes = {{0, 100, 10}, {0, 44, 0}, {300, 44, 5}};
    // One program at tick 300 is stored as delta planes 44, 1, 0 and then the value 2.
    desc.channels[1].programs = {{300, 2}};
    desc.globals.assign(22, 0);
    desc.globals[12] = 127;
    desc.patch_map = song_test_patch_map(1);
    // One text "ab" gives a speech section of 4 + 4 + 3 = 11 bytes, with the text at offset 8.
    desc.texts = {"ab"};
    Bytes blob;
    std::string error;
    ASSERT_TRUE(song_write(desc, &blob, &error)) << error;

    Bytes expected;
    put(expected, {96, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0});
    put(expected, {5, 0, 0, 0x80, 0x1A, 0x06, 0x00, 3, 4, 8});  // 400000 = 0x61A80
    put(expected, {0, 0, 0, 0});                                // channel 0 absent
    put(expected, {3, 0, 0, 0, 0, 0, 44, 0, 0, 1, 0, 0, 0});    // notes: count, delta planes
    // Velocities 10, 0, 5 are stored as running differences: 10, then 0 - 10 = 246 mod 256, then 5
    // - 0 = 5. The notes work the same way: 100, 200, 0.
    put(expected, {100, 200, 0, 10, 246, 5});                   // note and velocity planes
    put(expected, {1, 0, 0, 0, 44, 1, 0, 2});                   // program
    for (int s = 0; s < 8; ++s) put(expected, {0, 0, 0, 0});    // bend, controllers 1..7
    // Channels 2..15 have no notes, so each is written as a bare zero count.
    for (int c = 2; c < 16; ++c) put(expected, {0, 0, 0, 0});
    put(expected, {22, 0, 0, 0});
    expected.insert(expected.end(), desc.globals.begin(), desc.globals.end());
    put(expected, {94, 0, 0, 0});
    expected.insert(expected.end(), desc.patch_map.begin(), desc.patch_map.end());
    put(expected, {11, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 'a', 'b', 0});
    EXPECT_EQ(blob, expected);

    SongLayout s{};
    ASSERT_EQ(song_parse(blob.data(), blob.size(), &s), SongError::kNone);
    // An end equal to the size shows that the parser reads the whole written blob back.
    EXPECT_EQ(s.end, blob.size());
    EXPECT_STREQ(s.texts.text[0], "ab");
}

TEST(SongWriter, SpeechSizeFieldWithoutASection) {
    // The writer stores each of these no-section sizes exactly as given.
    for (std::uint32_t absent : {0u, 8192u, 0xFFFFFFFFu}) {
        SongDesc desc;
        desc.speech_absent_size = absent;
        const Bytes blob = song_build(desc);
        // The size field is the song's last four bytes.
        const std::size_t at = blob.size() - 4;
        EXPECT_EQ(
            blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | std::uint32_t(blob[at + 3]) << 24,
            absent);
    }
}

TEST(SongWriter, RefusesWhatTheFormatCannotHoldOrThePlayerWouldNotOpen) {
    // Starts from a valid 22-byte globals record and patch map, so each case fails only because of
    // its own change.
    auto with = [](auto change) {
        SongDesc desc;
        desc.globals.assign(22, 0);
        desc.patch_map = song_test_patch_map();
        change(desc);
        return desc;
    };
    // Messages are matched as substrings. An 8183-byte text needs 4 + 4 + 8183 + 1 = 8192 bytes,
    // one past the largest section, and an absent size of 5 is refused.
    const struct {
        const char* name;
        SongDesc desc;
        const char* message;
    } cases[] = {
        {"division 0", with([](SongDesc& s) { s.division = 0; }), "division 0 is outside"},
        {"tempo disorder", with([](SongDesc& s) {
             s.tempo = {{10, 1}, {9, 1}};
         }),
         "tempo: event 1 at tick 9 comes before tick 10"},
        {"gap of 2^24", with([](SongDesc& s) {
             // The second note comes exactly 2^24 ticks after the first, one more than three delta
             // planes can hold.
             s.channels[2].notes = {{1, 60, 1}, {1 + (1u << 24), 60, 0}};
         }),
         "channel 2 notes: event 1 at tick 16777217 is 2^24 ticks or more after"},
        {"bend byte 128 after a gap of 2^24 - 1", with([](SongDesc& s) {
             // A gap of 2^24 - 1 is accepted, so the reported error is the bend byte.
             s.channels[2].notes = {{0, 60, 1}, {0xFFFFFF, 60, 0}};
             s.channels[2].bends = {{0, 0, 128}};
         }),
         "channel 2 bend: event 0 at tick 0 has the value 128"},
        {"velocity 128", with([](SongDesc& s) {
             s.channels[0].notes = {{0, 60, 128}};
         }),
         "has the value 128, above 127"},
        {"program without notes", with([](SongDesc& s) {
             s.channels[5].controllers[6] = {{0, 1}};
         }),
         "channel 5 has cc7 events but no notes"},
        {"globals 21 bytes", with([](SongDesc& s) { s.globals.assign(21, 0); }),
         "globals record has 21 bytes"},
        {"globals byte 128", with([](SongDesc& s) { s.globals[3] = 128; }), "above 127"},
        {"no patch", with([](SongDesc& s) { s.patch_map.clear(); }), "at least one patch"},
        {"polyphony 0", with([](SongDesc& s) { s.patch_map = song_test_patch_map(0); }),
         "polyphony 0"},
        {"257 texts", with([](SongDesc& s) { s.texts.assign(257, "a"); }), "257 speech texts"},
        {"8192-byte speech", with([](SongDesc& s) { s.texts = {std::string(8183, 'a')}; }),
         "need 8192 bytes"},
        {"NUL in a text", with([](SongDesc& s) { s.texts = {std::string("a\0b", 3)}; }), "NUL"},
        {"absent size 5", with([](SongDesc& s) { s.speech_absent_size = 5; }), "speech size of 5"},
    };
    for (const auto& c : cases) {
        // The output starts non-empty, so the check below shows that a refused write clears it.
        Bytes blob{1};
        std::string error;
        EXPECT_FALSE(song_write(c.desc, &blob, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(blob.empty()) << c.name;
    }
    // The largest speech section, 4 + 4 + 8182 + 1 = 8191 bytes, is written.
    SongDesc largest = with([](SongDesc& s) { s.texts = {std::string(8182, 'a')}; });
    Bytes blob;
    std::string error;
    EXPECT_TRUE(song_write(largest, &blob, &error)) << error;
}

}  // namespace
