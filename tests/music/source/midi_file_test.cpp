// The MIDI file reader and import: a hand-assembled type 1 file read into song
// streams at two divisions, exact rescaling or its refusal, a table of broken
// and hostile files, and a song source importing the file.
#include "music/source/midi_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/source/song_decompile.h"
#include "music/source/song_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of v, most significant first, as the file's big-endian fields need;
// e.g. v = 480 with bytes = 2 pushes 0x01 0xE0, and any higher bits are dropped by the cast.
void put_be(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A chunk is the four id characters, a 4-byte big-endian body length, then the body; id must point
// at four readable chars, and no terminator is copied.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    put_be(b, std::uint32_t(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The header chunk is always 14 bytes (id, length 6, then format, track count and division at 2
// bytes each), which the offset used for long_chunk below relies on.
Bytes header(int format, int tracks, int division) {
    Bytes body;
    put_be(body, std::uint32_t(format), 2);
    put_be(body, std::uint32_t(tracks), 2);
    put_be(body, std::uint32_t(division), 2);
    return chunk("MThd", body);
}

// Delta 0 and the end-of-track meta (FF 2F, length 0) that closes every track built here.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Track 0: tempo 500000 and 3/4 at 0, tempo 400000 at 960. Track 1: channel 2
// with running status, an ignored controller 10, aftertouch, sysex and a
// channel 3 note in between. Deltas above 127 take two bytes (240 = 81 70).
Bytes type1_file() {
    // 07 A1 20 is 500000 and 06 1A 80 is 400000; the delta 87 40 reads as 7 × 128 + 64 = 960. The
    // meter bytes 3, 2, 24, 8 come back as {3, 4, 8}, so the denominator power 2 becomes 4 and the
    // 24 is not kept.
    Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,         // 500000
                   0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,   // 3/4, 24 clocks, 8
                   0x87, 0x40, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80};  // +960: 400000
    tempo.insert(tempo.end(), kEnd.begin(), kEnd.end());
    // Running ticks: 0 through the channel 3 note, 240 (81 70) through the aftertouch, 480 for the
    // bend and the note-off, 960 (83 60 = 3 × 128 + 96) for the velocity 0 note-on.
    Bytes notes = {0x00, 0xC2, 0x05,              // program 5
                   0x00, 0x92, 60,   100,         // note on C4
                   0x00, 64,   90,                // running status: note on E4
                   0x00, 0x93, 70,   50,          // channel 3: not imported
                   0x81, 0x70, 0xB2, 7,    100,   // +240: controller 7
                   0x00, 10,   30,                // running: controller 10, ignored
                   0x00, 0xF0, 0x02, 0x01, 0xF7,  // sysex, skipped
                   0x00, 0xA2, 60,   5,           // aftertouch, ignored
                   0x81, 0x70, 0xE2, 0,    64,    // +240 (480): bend 0, 64
                   0x00, 0x82, 60,   64,          // note off C4 (release velocity dropped)
                   0x83, 0x60, 0x92, 64,   0};    // +480 (960): note on E4 velocity 0
    notes.insert(notes.end(), kEnd.begin(), kEnd.end());
    // The header announces 2 tracks while three chunks follow: the XYZW chunk has to be skipped
    // and not counted, so the tempo chunk is track 0 and the notes chunk track 1.
    Bytes file = header(1, 2, 480);
    for (const Bytes& c : {chunk("MTrk", tempo), chunk("XYZW", {1, 2, 3}), chunk("MTrk", notes)})
        file.insert(file.end(), c.begin(), c.end());
    return file;
}

// Flattens events to {tick, a} or, with two set, {tick, a, b}, so whole streams compare as nested
// vectors and a mismatch prints every row.
std::vector<std::vector<int>> rows(const std::vector<SongEvent>& events, bool two) {
    std::vector<std::vector<int>> out;
    for (const SongEvent& e : events) {
        out.push_back(two ? std::vector<int>{int(e.tick), e.a, e.b}
                          : std::vector<int>{int(e.tick), e.a});
    }
    return out;
}

TEST(MidiFile, ImportsATrackChannelAndTheTempoAtTheSongsDivision) {
    const Bytes bytes = type1_file();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(midi_read(bytes.data(), bytes.size(), &file, &error)) << error;
    EXPECT_EQ(file.division, 480u);
    // Division 96: ticks / 5.
    ChannelDesc c;
    // 480 / 96 = 5, so 240 → 48, 480 → 96 and 960 → 192; both the note-off and the velocity 0
    // note-on import as velocity 0, and the channel 3 note is left out.
    ASSERT_TRUE(midi_import_channel(file, 1, 2, 96, &c, &error)) << error;
    EXPECT_EQ(rows(c.notes, true), (std::vector<std::vector<int>>{
                                       {0, 60, 100}, {0, 64, 90}, {96, 60, 0}, {192, 64, 0}}));
    EXPECT_EQ(rows(c.programs, false), (std::vector<std::vector<int>>{{0, 5}}));
    EXPECT_EQ(rows(c.bends, true), (std::vector<std::vector<int>>{{96, 0, 64}}));
    // Controller 7 lands in slot 6; controller 10 has no slot, so slots 0..5 must stay empty.
    EXPECT_EQ(rows(c.controllers[6], false), (std::vector<std::vector<int>>{{48, 100}}));
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(c.controllers[k].empty()) << k;
    std::vector<TempoEvent> tempo;
    // Tempo comes from track 0 and is scaled like the notes: 960 / 5 = 192.
    ASSERT_TRUE(midi_import_tempo(file, 96, &tempo, &error)) << error;
    ASSERT_EQ(tempo.size(), 2u);
    EXPECT_EQ(tempo[0].tick, 0u);
    EXPECT_EQ(tempo[0].tempo, 500000u);
    EXPECT_EQ(std::vector<int>(tempo[0].meter, tempo[0].meter + 3), (std::vector<int>{3, 4, 8}));
    EXPECT_EQ(tempo[1].tick, 192u);
    EXPECT_EQ(tempo[1].tempo, 400000u);
    // Division 1920: ticks × 4.
    ASSERT_TRUE(midi_import_channel(file, 1, 2, 1920, &c, &error)) << error;
    EXPECT_EQ(c.notes[3].tick, 3840u);
    // Division 7: tick 240 would be 3.5.
    EXPECT_FALSE(midi_import_channel(file, 1, 2, 7, &c, &error));
    EXPECT_NE(error.find("the event at tick 240 of the file's 480 ticks per quarter does not fall "
                         "on a tick of the song's division 7"),
              std::string::npos)
        << error;
    // Only tracks 0 and 1 exist, as the unknown chunk is not counted.
    EXPECT_FALSE(midi_import_channel(file, 2, 0, 96, &c, &error));
    EXPECT_EQ(error, "track 2 does not exist (the file has 2)");
}

TEST(MidiFile, RefusesBrokenAndHostileFilesWithAReason) {
    // One track in format 0 at division 96 by default; the callers change tracks, format or
    // division so the header disagrees with what follows.
    auto file_with = [](const Bytes& track, int tracks = 1, int format = 0, int division = 96) {
        Bytes f = header(format, tracks, division);
        const Bytes c = chunk("MTrk", track);
        f.insert(f.end(), c.begin(), c.end());
        return f;
    };
    Bytes truncated = type1_file();
    // Cutting 30 bytes leaves the notes chunk's length field claiming more bytes than the file
    // still holds.
    truncated.resize(truncated.size() - 30);
    // 17 deltas of 2^28 - 1 ticks (empty text metas) pass tick 2^32 - 1.
    Bytes far;
    // FF FF FF 7F is the largest four-byte delta, 2^28 - 1, and FF 01 00 an empty text meta; 16 of
    // them reach 4294967280, and the 17th passes 2^32 - 1.
    for (int i = 0; i < 17; ++i) far.insert(far.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    Bytes long_chunk = file_with(kEnd);
    // After the 14-byte header come "MTrk" at 14..17 and the length at 18..21; byte 21 is its low
    // byte, so the track claims 200 bytes while 4 follow.
    long_chunk[14 + 7] = 200;  // the track's length field
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", {}, "not a Standard MIDI File"},
        {"RIFF", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "no MThd header"},
        {"format 2", file_with(kEnd, 1, 2), "format 2 (only formats 0 and 1"},
        {"SMPTE", file_with(kEnd, 1, 0, 0xE728), "SMPTE time division"},
        {"division 0", file_with(kEnd, 1, 0, 0), "a division of 0"},
        {"format 0, two tracks", file_with(kEnd, 2, 0), "format 0 with 2 tracks"},
        {"missing track", file_with(kEnd, 2, 1), "announces 2 tracks, the file holds 1"},
        {"truncated", truncated, "runs past the file"},
        {"chunk past file", long_chunk, "a chunk of 200 bytes runs past the file"},
        {"no end of track", file_with({0x00, 0x90, 60, 100}), "no end-of-track event"},
        {"cut inside an event", file_with({0x00, 0x90, 60}), "the track ends inside an event"},
        {"five-byte delta", file_with({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}),
         "longer than four bytes"},
        {"data without status", file_with({0x00, 60, 100}), "without a status"},
        {"data byte 200", file_with({0x00, 0x90, 60, 200}), "a data byte above 127"},
        {"meta length past track", file_with({0x00, 0xFF, 0x01, 0x7F, 'a'}), "runs past the track"},
        {"tempo of 2 bytes", file_with({0x00, 0xFF, 0x51, 0x02, 1, 2}), "a tempo event of 2 bytes"},
        {"tempo 0", file_with({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "a tempo of 0"},
        {"past 2^32 ticks", file_with(far), "past tick 2^32 - 1"},
        {"system message", file_with({0x00, 0xF8}), "a system message"},
    };
    // A fresh file and error per case; each must be refused and its error must contain the
    // fragment, so the reason is checked as well as the refusal.
    for (const auto& c : cases) {
        MidiFile file;
        std::string error;
        EXPECT_FALSE(midi_read(c.file.data(), c.file.size(), &file, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(MidiFile, ASourceImportsAFileNextToItAndRoundTrips) {
    // The process id keeps parallel runs of the test from sharing a directory.
    const std::string dir = ::testing::TempDir() + "midi_test_" + std::to_string(::getpid());
    std::error_code made;
    // The error_code overload reports a failure here rather than throwing.
    std::filesystem::create_directories(dir, made);
    ASSERT_FALSE(made) << made.message();
    const Bytes bytes = type1_file();
    // Binary mode keeps the bytes untranslated; the temporary stream is flushed and closed at the
    // end of the statement, before the build reads the file.
    std::ofstream(dir + "/in.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Both "in.mid" names are resolved next to the source path given to the build, dir +
    // "/song.toml", as the none.mid message below shows.
    const std::string source = R"([song]
division = 96
tempo = { midi = "in.mid" }
[[patch]]
polyphony = 2
[[channel]]
number = 4
midi = { file = "in.mid", track = 1, channel = 2 }
program = [[0, 0]]     # replaces the file's program 5
)";
    Bytes blob;
    Problem problem;
    ASSERT_TRUE(song_source_build(source, dir + "/song.toml", &blob, &problem)) << problem.text;
    SongDesc desc;
    ASSERT_TRUE(song_decompile_desc(blob.data(), blob.size(), &desc, &problem)) << problem.text;
    // The same four notes as the direct import at division 96, now on channel 4.
    EXPECT_EQ(
        rows(desc.channels[4].notes, true),
        (std::vector<std::vector<int>>{{0, 60, 100}, {0, 64, 90}, {96, 60, 0}, {192, 64, 0}}));
    // The source's program list takes the place of the file's program 5.
    EXPECT_EQ(rows(desc.channels[4].programs, false), (std::vector<std::vector<int>>{{0, 0}}));
    EXPECT_EQ(desc.tempo.size(), 2u);
    std::string text;
    ASSERT_TRUE(song_decompile(blob.data(), blob.size(), &text, &problem)) << problem.text;
    Bytes again;
    ASSERT_TRUE(song_source_build(text, "again.toml", &again, &problem)) << problem.text;
    EXPECT_EQ(again, blob);
    // Errors name the source position and the file's reason.
    EXPECT_FALSE(
        song_source_build("[song]\ndivision = 7\n[[patch]]\npolyphony = 1\n[[channel]]\n"
                          "number = 0\nmidi = { file = \"in.mid\", track = 1, channel = 2 }\n",
                          dir + "/song.toml", &blob, &problem));
    EXPECT_EQ(problem.kind, ProblemKind::kSource);
    EXPECT_NE(problem_message(problem).find("song.toml:7:8: track 1: the event at tick 240"),
              std::string::npos)
        << problem.text;
    // 5:17 points at the opening quote of "none.mid", and the message names the resolved path.
    EXPECT_FALSE(song_source_build(
        "[[patch]]\npolyphony = 1\n[[channel]]\nnumber = 0\nmidi = { file = \"none.mid\" }\n",
        dir + "/song.toml", &blob, &problem));
    // A file the source names that cannot be read is the source's problem.
    EXPECT_EQ(problem.kind, ProblemKind::kSource);
    EXPECT_NE(problem_message(problem).find("song.toml:5:17: cannot open " + dir + "/none.mid"),
              std::string::npos)
        << problem.text;
    // The file goes first, as rmdir removes only an empty directory.
    std::remove((dir + "/in.mid").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
