// midirender, the library's command-line user, on small Standard MIDI Files
// made here: a message at tick t sounds from the engine block after
// t's frame under the file's tempo map, and the WAV lasts to the last
// message plus the tail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/run_program.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A format-0 file of 96 ticks a quarter note; each event is its delta (as a
// variable-length number) and its bytes.
fs::path write_midi(const std::string& name, const std::vector<Bytes>& events) {
    Bytes track;
    for (const Bytes& e : events) track.insert(track.end(), e.begin(), e.end());
    const Bytes end = {0, 0xFF, 0x2F, 0};
    track.insert(track.end(), end.begin(), end.end());
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const std::uint32_t n = std::uint32_t(track.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(std::uint8_t(n >> shift));
    file.insert(file.end(), track.begin(), track.end());
    const fs::path path =
        fs::path(VAULTED_TEST_SCRATCH) / ("midirender-" + std::to_string(::getpid()) + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
}

// The left channel of a float WAV that midirender wrote.
std::vector<float> render(const fs::path& midi) {
    const fs::path wav = midi.string() + ".wav";
    const ProgramResult r =
        run_program(shell_quote(MIDIRENDER_PATH) + " " + shell_quote(midi.string()) +
                    " --tail 1 -o " + shell_quote(wav.string()) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> left;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            for (std::size_t i = 0; 8 * i + 8 <= size; ++i) {
                float v;
                std::memcpy(&v, &bytes[at + 8 + 8 * i], 4);
                left.push_back(v);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

bool same(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
          std::size_t to) {
    return std::equal(a.begin() + long(from), a.begin() + long(to), b.begin() + long(from));
}

}  // namespace

TEST(Midirender, MessagesSoundFromTheirBlockUnderTheTempoMap) {
    const Bytes tempo_120 = {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20};  // 500000 µs a quarter
    // At 120 beats a minute a quarter (96 ticks) is 22050 frames at 44100 Hz.
    // Reference: one harmless message (channel 15's volume as it is) at
    // tick 192, frame 44100: silence 2 s long with the 1 s tail.
    const auto silent = render(write_midi("silent.mid", {tempo_120, {0x81, 0x40, 0xBE, 7, 127}}));
    ASSERT_EQ(silent.size(), 88200u);

    // A note at tick 96 (frame 22050) sounds from block 173 (frame 22144).
    const auto a = render(write_midi("a.mid", {tempo_120, {96, 0x90, 69, 100}, {96, 0x80, 69, 0}}));
    ASSERT_EQ(a.size(), 88200u);
    EXPECT_TRUE(same(a, silent, 0, 22144));
    EXPECT_FALSE(same(a, silent, 22144, 22272));

    // Twice the tempo from tick 96: tick 192 is 22050 + 11025 = 33075 frames,
    // heard from frame 259 × 128 = 33152; the note off at tick 288 is frame
    // 44100 again.
    const auto b = render(write_midi("b.mid", {tempo_120,
                                               {96, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90},
                                               {96, 0x90, 69, 100},
                                               {96, 0x80, 69, 0}}));
    ASSERT_EQ(b.size(), 88200u);
    EXPECT_TRUE(same(b, silent, 0, 33152));
    EXPECT_FALSE(same(b, silent, 33152, 33280));
}

// More messages on one frame than the library's queue holds: those past
// the queue act a frame later, not never.
TEST(Midirender, MessagesBeyondAFullQueueStillAct) {
    std::vector<Bytes> harmless(4096, Bytes{0, 0xBE, 7, 127});  // channel 15's volume as it is
    std::vector<Bytes> silent_events = harmless;
    silent_events.push_back({96, 0xBE, 7, 127});
    std::vector<Bytes> note_events = harmless;
    note_events.push_back({0, 0x90, 69, 100});
    note_events.push_back({96, 0x80, 69, 0});
    const auto silent = render(write_midi("full-silent.mid", silent_events));
    const auto note = render(write_midi("full-note.mid", note_events));
    ASSERT_EQ(silent.size(), 22050u + 44100u);
    ASSERT_EQ(note.size(), silent.size());
    // The note sounds from the first block after frame 1.
    EXPECT_TRUE(same(note, silent, 0, 128));
    EXPECT_FALSE(same(note, silent, 128, 256));
}

TEST(Midirender, RefusesWhatItCannotRead) {
    const fs::path junk = fs::path(VAULTED_TEST_SCRATCH) / "midirender-junk.mid";
    std::ofstream(junk) << "not a MIDI file";
    EXPECT_EQ(run_program(shell_quote(MIDIRENDER_PATH) + " " + shell_quote(junk.string()) +
                          " -o /dev/null 2>&1")
                  .status,
              2);
    EXPECT_EQ(run_program(shell_quote(MIDIRENDER_PATH) + " /nonexistent.mid -o x.wav 2>&1").status,
              1);
    const fs::path broken = fs::path(VAULTED_TEST_SCRATCH) / "midirender-broken.toml";
    std::ofstream(broken) << "[song]\ndivision = \n";
    const fs::path midi = write_midi("note.mid", {{0, 0x90, 60, 100}});
    const ProgramResult r =
        run_program(shell_quote(MIDIRENDER_PATH) + " " + shell_quote(midi.string()) + " --song " +
                    shell_quote(broken.string()) + " -o x.wav 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("midirender-broken.toml:2:"), std::string::npos) << r.output;
    // A song file over the 64 MiB limit cannot be read: status 1, not a
    // source error.
    const fs::path big = fs::path(VAULTED_TEST_SCRATCH) / "midirender-big.toml";
    std::ofstream(big).put('#');
    fs::resize_file(big, (64u << 20) + 1);  // sparse
    const ProgramResult too_big =
        run_program(shell_quote(MIDIRENDER_PATH) + " " + shell_quote(midi.string()) + " --song " +
                    shell_quote(big.string()) + " -o x.wav 2>&1");
    EXPECT_EQ(too_big.status, 1) << too_big.output;
    EXPECT_NE(too_big.output.find("larger than 64 MiB"), std::string::npos) << too_big.output;
    fs::remove(big);
}
