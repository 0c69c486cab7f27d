// Runs songplay headless: SDL's disk driver stands in for the sound device and
// writes what it plays to a file; keys come from a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef SONGPLAY_PATH

namespace {

struct Result {
    int status;
    std::string output;
};

std::string temp_path(const char* name) {
    return ::testing::TempDir() + "songplay_test_" + std::to_string(::getpid()) + "_" + name;
}

Result run(const std::string& env, const std::string& args, const std::string& keys) {
    const std::string command =
        "printf '" + keys + "' | " + env + " " + SONGPLAY_PATH + " " + args + " 2>&1";
    Result result{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A half-second song: one sine note at about -21 dBFS at the stream's gain.
const char* const kSong = R"([song]
division = 96
[globals]
high_cut = 127
delay = { amount = 64, feedback = 64, phase = 64 }
comp = { threshold = 64, gain = 64 }
[[patch]]
polyphony = 1
pan = 64
transpose = 64
osc1 = { mode = 3, transpose = 64, detune = 64, colour = 64, volume = 127 }
filter1.cutoff = 127
balance = 64
dist = { gain = 32, a = 64, b = 64 }
env1 = { sustain = 127, sustain_rate = 64, volume = 127 }
volume = 127
channel_dist = { gain = 32, a = 64, b = 64 }
chorus = { amount = 64, feedback = 64, phase = 64 }
comp = { threshold = 64, gain = 64 }
[[channel]]
number = 0
notes = "A4:96"
)";

struct SongPlay : ::testing::Test {
    std::string song = temp_path("song.toml");
    std::string raw = temp_path("played.raw");
    std::string disk = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw;
    void SetUp() override { std::ofstream(song) << kSong; }
    void TearDown() override {
        std::remove(song.c_str());
        std::remove(raw.c_str());
    }
};

TEST_F(SongPlay, PlaysASourceToItsEndThroughTheDevice) {
    const Result r = run(disk, song, "");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("0:00.5 long"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("songplay: done"), std::string::npos) << r.output;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    int loud = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const int s = std::int16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8);
        loud += s > 1000 || s < -1000;
    }
    EXPECT_GT(loud, 1000);
}

TEST_F(SongPlay, QuitsOnQ) {
    // From 0.4 s the song is nearly over; Q ends it at once either way.
    const Result r = run(disk, song + " --from 0.4", "q");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("songplay: quit"), std::string::npos) << r.output;
}

TEST_F(SongPlay, WithoutADeviceItSaysSoAndExits1) {
    const Result r = run("SDL_AUDIODRIVER=no_such_driver", song, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no sound device"), std::string::npos) << r.output;
}

TEST_F(SongPlay, BadArgumentsAndSongsExitWith2) {
    for (const std::string& args : {std::string(""), song + " --from -1", song + " --from x",
                                    song + " --bogus", song + " " + song}) {
        const Result r = run(disk, args, "");
        EXPECT_EQ(r.status, 2) << args << r.output;
        EXPECT_NE(r.output.find("usage:"), std::string::npos) << args << r.output;
    }
    std::ofstream(song) << "[song]\ndivision = 0\n";
    const Result r = run(disk, song, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(song + ":2:12:"), std::string::npos) << r.output;
}

}  // namespace

#else
TEST(SongPlay, ToolNotBuilt) {
    GTEST_SKIP() << "songplay is not part of this build";
}
#endif
