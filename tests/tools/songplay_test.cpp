// Runs songplay headless: SDL's disk driver stands in for the sound device and
// writes what it plays to a file; keys come from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/run_program.h"

#ifdef SONGPLAY_PATH

// Copied into the spawned child's environment in the signal test.
extern char** environ;

namespace {

using Result = ProgramResult;

// The pid in the name keeps parallel runs of this suite apart.
std::string temp_path(const char* name) {
    return ::testing::TempDir() + "songplay_test_" + std::to_string(::getpid()) + "_" + name;
}

// The keys go through printf into songplay's stdin. The env assignments prefix the command, so
// they apply only to songplay.
Result run(const std::string& env, const std::string& args, const std::string& keys) {
    const std::string command =
        "printf '" + keys + "' | " + env + " " + shell_quote(SONGPLAY_PATH) + " " + args + " 2>&1";
    return run_program(command);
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

// Each test gets the source written fresh in SetUp. The disk string sends SDL's audio to the raw
// file. Tests that overwrite the song (division 0, the long note) are cleaned up by TearDown like
// the others.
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
    // Samples are read as signed 16-bit little-endian. Bytes 0x18 0xFC give 0xFC18 = -1000, which
    // does not count as loud. Only samples beyond ±1000 count.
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

// Without a device, stderr holds songplay's one line and nothing else: ALSA's
// own complaints (here about a configuration that defines no device) stay off
// the terminal unless asked for with --verbose or VAULTED_DEBUG_AUDIO=1.
TEST_F(SongPlay, WithoutADeviceItSaysSoInOneLineAndExits1) {
    // A config holding only a comment defines no ALSA device.
    const std::string conf = temp_path("asound.conf");
    std::ofstream(conf) << "# no devices at all\n";
    const std::string no_card = "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=" + shell_quote(conf);
    const std::string ours = "songplay: no sound device could be opened; nothing to play on\n";
    const auto stderr_of = [&](const std::string& env, const std::string& flags) {
        // The redirections apply left to right. "2>&1" points stderr at the captured pipe, then
        // ">/dev/null" moves only stdout away, so the output is stderr alone.
        return run_program(env + " " + shell_quote(SONGPLAY_PATH) + " " + shell_quote(song) +
                           flags + " </dev/null 2>&1 >/dev/null");
    };
    // There are two ways to have no device: a driver SDL does not know, and ALSA with an empty
    // configuration.
    for (const std::string env : {"SDL_AUDIODRIVER=no_such_driver", no_card.c_str()}) {
        const Result r = stderr_of(env, "");
        EXPECT_EQ(r.status, 1) << env;
        EXPECT_EQ(r.output, ours) << env;
    }
    // With debugging asked for, by environment or by flag, ALSA's own lines come first and
    // songplay's one line still ends the output.
    for (const auto& [env, flags] : {std::pair{no_card + " VAULTED_DEBUG_AUDIO=1", std::string()},
                                     std::pair{no_card, std::string(" --verbose")}}) {
        const Result r = stderr_of(env, flags);
        EXPECT_EQ(r.status, 1) << env << flags;
        EXPECT_EQ(r.output.rfind("ALSA ", 0), 0u) << env << flags << ": " << r.output;
        EXPECT_TRUE(r.output.ends_with(ours)) << r.output;
    }
    std::remove(conf.c_str());
}

// No song, a negative or non-numeric --from, an unknown flag and a second song each exit 2 with
// the usage text.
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

// A song file that cannot be read, here one over the 64 MiB limit, exits 1
// whatever its name says it holds, before any sound device is opened.
TEST_F(SongPlay, AFileOverTheSizeLimitExits1) {
    for (const char* name : {"big.bin", "big.toml"}) {
        const std::string big = temp_path(name);
        std::ofstream(big).put('#');
        // The file grows to 67108865 bytes, one past 64 MiB, without writing data. Both a blob
        // name and a source name are tried.
        std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse
        const Result r = run(disk, big, "");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("songplay: " + big + ": larger than 64 MiB"), std::string::npos)
            << r.output;
        std::remove(big.c_str());
    }
}

// A signal in the middle of a ten-second note quits as Q does: exit 0.
TEST_F(SongPlay, TerminationSignalsQuitLikeQ) {
    std::string text = kSong;
    // 1920 ticks is 20 times the original 96-tick note, so a half-second note becomes about ten
    // seconds.
    text.replace(text.find("A4:96"), 5, "A4:1920");
    for (const int sig : {SIGTERM, SIGHUP}) {
        // The song is rewritten and the capture removed each round, so the size wait below
        // measures this run's capture only.
        std::ofstream(song) << text;
        std::remove(raw.c_str());
        const std::string log = temp_path("log.txt");
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // Stdin is /dev/null and stdout goes to the log. Stderr is then duplicated from stdout, so
        // the log collects both streams.
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        // The SDL disk settings come first and the inherited environment follows them.
        std::vector<std::string> env_text = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw};
        for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
        std::vector<char*> env;
        // The pointers point into env_text, so env_text must outlive posix_spawn.
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::string exe = SONGPLAY_PATH;
        char* argv[] = {exe.data(), song.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        // Playing: a ring of silence and a fifth of a second of the note captured.
        struct stat st {};
        int status = 0;
        bool ended = false;
        // 65536 + 35280 = 100816 bytes. 35280 is 0.2 s of 44100 Hz stereo 16-bit audio (44100 × 4
        // × 0.2). The WNOHANG check stops the loop if songplay exits before reaching that size.
        while (!ended && (stat(raw.c_str(), &st) != 0 || st.st_size < 65536 + 35280)) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(ended) << "songplay ended before the signal";
        kill(pid, sig);
        // A blocking wait reaps the child and fills in its status.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::ifstream in(log);
        const std::string output((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        std::remove(log.c_str());
        // A normal exit shows that songplay handled the signal instead of being killed by it.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        EXPECT_NE(output.find("songplay: quit"), std::string::npos) << output;
    }
}

}  // namespace

#else
// Reported as a skip when SONGPLAY_PATH is undefined.
TEST(SongPlay, ToolNotBuilt) {
    GTEST_SKIP() << "songplay is not part of this build";
}
#endif
