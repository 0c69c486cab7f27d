// The C library's side of the problem kinds (each kind's C status, its text
// and the tools' exit status), the file problems it reports, and its
// Standard MIDI File entry on small files made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/status.h"
#include "tools/cli/tool_exit.h"
#include "vaulted/synth.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

fs::path scratch(const std::string& name) {
    return fs::path(VAULTED_TEST_SCRATCH) /
           ("synth-library-" + std::to_string(::getpid()) + "-" + name);
}

TEST(SynthLibrary, EachKindHasItsStatusItsTextAndItsExitStatus) {
    struct Row {
        ProblemKind kind;
        int status;  // -1: the library never reports it
        const char* text;
        int exit_status;
    };
    const Row rows[] = {
        {ProblemKind::kNone, VAULTED_SYNTH_OK, "no error", 0},
        {ProblemKind::kArgument, 1, "invalid argument", 2},
        {ProblemKind::kRate, 2, "unsupported sample rate", 2},
        {ProblemKind::kSong, 3, "malformed song", 2},
        {ProblemKind::kSource, 4, "song source does not compile", 2},
        {ProblemKind::kMidi, 9, "malformed MIDI file", 2},
        {ProblemKind::kFile, 5, "file cannot be read", 1},
        {ProblemKind::kWrite, -1, "file cannot be written", 1},
        {ProblemKind::kMemory, 6, "out of memory", 1},
        {ProblemKind::kFull, 7, "MIDI queue full", 2},
        {ProblemKind::kOrder, 8, "MIDI message out of order", 2},
        {ProblemKind::kDevice, -1, "no sound device", 1},
        {ProblemKind::kUnavailable, -1, "not available in this build", 2},
        {ProblemKind::kMeasure, -1, "the output could not be measured", 1},
    };
    ASSERT_EQ(std::size(rows), std::size_t(ProblemKind::kCount));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_STREQ(problem_kind_text(r.kind), r.text);
        EXPECT_EQ(synth_lib_status(r.kind), r.status);
        EXPECT_EQ(tool_exit_status(r.kind), r.exit_status);
        if (r.status >= 0) {
            EXPECT_STREQ(vaulted_synth_status_text(r.status), r.text);
            EXPECT_EQ(synth_lib_kind(r.status), r.kind);
        }
    }
    EXPECT_STREQ(vaulted_synth_status_text(-1), "unknown status");
    EXPECT_STREQ(vaulted_synth_status_text(10), "unknown status");
}

// A song file over the size limit (64 MiB) is a file problem, whichever
// way its name says to read it; so is one that is not there.
TEST(SynthLibrary, FilesThatCannotBeReadAreFileProblems) {
    for (const char* name : {"big.bin", "big.toml"}) {
        const fs::path big = scratch(name);
        std::ofstream(big).put('#');
        fs::resize_file(big, (64u << 20) + 1);  // sparse: no disk is used
        vaulted_synth_song* song = nullptr;
        EXPECT_EQ(vaulted_synth_song_from_file(big.c_str(), &song), VAULTED_SYNTH_ERROR_FILE)
            << name;
        EXPECT_EQ(song, nullptr);
        EXPECT_EQ(std::string(vaulted_synth_last_error()), big.string() + ": larger than 64 MiB");
        fs::remove(big);
    }
    vaulted_synth_song* song = nullptr;
    EXPECT_EQ(vaulted_synth_song_from_file("/nonexistent/song.bin", &song),
              VAULTED_SYNTH_ERROR_FILE);
    EXPECT_EQ(std::strncmp(vaulted_synth_last_error(), "cannot open /nonexistent/song.bin: ", 35),
              0)
        << vaulted_synth_last_error();
    // A blob that is there but malformed is the song's problem, named with its file.
    const fs::path junk = scratch("junk.bin");
    std::ofstream(junk) << "junk";
    EXPECT_EQ(vaulted_synth_song_from_file(junk.c_str(), &song), VAULTED_SYNTH_ERROR_SONG);
    EXPECT_EQ(
        std::string(vaulted_synth_last_error()).rfind(junk.string() + ": malformed song: ", 0), 0u)
        << vaulted_synth_last_error();
    fs::remove(junk);
}

// A file of 96 ticks a quarter note with the given tracks (each its events:
// a delta as a variable-length number and the bytes).
Bytes midi_file(const std::vector<std::vector<Bytes>>& tracks) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, std::uint8_t(tracks.size()), 0, 96};
    for (const auto& events : tracks) {
        Bytes track;
        for (const Bytes& e : events) track.insert(track.end(), e.begin(), e.end());
        track.insert(track.end(), {0, 0xFF, 0x2F, 0});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        const auto n = std::uint32_t(track.size());
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(std::uint8_t(n >> shift));
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

TEST(SynthLibrary, AMidiFileIsTimedUnderItsTempoMap) {
    // Track 0: 120 beats a minute (500000 µs a quarter), twice as fast from
    // tick 96. Track 1: a note on at tick 96 and off at tick 192, a program
    // change at 192. At 44100 Hz tick 96 is 22050 frames and tick 192 is
    // 22050 + 11025 = 33075; at 48000 Hz 24000 and 36000.
    const Bytes file =
        midi_file({{{0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}, {96, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90}},
                   {{96, 0x91, 60, 100}, {96, 0x81, 60, 0}, {0, 0xC1, 5}}});
    struct Case {
        std::uint32_t rate;
        std::uint64_t frames[3];
    };
    for (const Case& c : {Case{44100, {22050, 33075, 33075}}, Case{48000, {24000, 36000, 36000}}}) {
        vaulted_synth_midi_file* midi = nullptr;
        ASSERT_EQ(vaulted_synth_midi_file_from_bytes(file.data(), file.size(), c.rate, &midi),
                  VAULTED_SYNTH_OK)
            << vaulted_synth_last_error();
        std::size_t count = 0;
        const vaulted_synth_midi_message* m = vaulted_synth_midi_file_messages(midi, &count);
        ASSERT_EQ(count, 3u);
        const Bytes expected[3] = {{0x91, 60, 100}, {0x81, 60, 0}, {0xC1, 5}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m[i].frame, c.frames[i]) << c.rate << " " << i;
            ASSERT_EQ(m[i].length, expected[i].size()) << i;
            EXPECT_EQ(Bytes(m[i].bytes, m[i].bytes + m[i].length), expected[i]) << i;
        }
        vaulted_synth_midi_file_free(midi);
    }

    // The same from a file; then what it refuses, and with which status.
    const fs::path path = scratch("tempo.mid");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    vaulted_synth_midi_file* midi = nullptr;
    ASSERT_EQ(vaulted_synth_midi_file_read(path.c_str(), 44100, &midi), VAULTED_SYNTH_OK);
    std::size_t count = 0;
    ASSERT_NE(vaulted_synth_midi_file_messages(midi, &count), nullptr);
    EXPECT_EQ(count, 3u);
    vaulted_synth_midi_file_free(midi);
    fs::remove(path);

    const Bytes cut(file.begin(), file.end() - 3);
    EXPECT_EQ(vaulted_synth_midi_file_from_bytes(cut.data(), cut.size(), 44100, &midi),
              VAULTED_SYNTH_ERROR_MIDI);
    EXPECT_EQ(midi, nullptr);
    EXPECT_EQ(vaulted_synth_midi_file_from_bytes(file.data(), file.size(), 7999, &midi),
              VAULTED_SYNTH_ERROR_RATE);
    EXPECT_EQ(vaulted_synth_midi_file_read("/nonexistent.mid", 44100, &midi),
              VAULTED_SYNTH_ERROR_FILE);
    EXPECT_EQ(vaulted_synth_midi_file_read(nullptr, 44100, &midi), VAULTED_SYNTH_ERROR_ARGUMENT);
}

}  // namespace
