// Runs the songrender tool on small songs and reads its WAV files back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/patch_names.h"
#include "music/player.h"
#include "tests/music/fixture_song.h"
#include "tests/support/patch_builder.h"
#include "tests/support/song_builder.h"
#include "tests/tools/run_program.h"

#ifdef SONGRENDER_PATH

// Passed unchanged to posix_spawn in the signal test.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

using Result = ProgramResult;

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/songrender_test_" +
           std::to_string(::getpid()) + "_" + name;
}

// Stderr is merged into stdout, and the arguments go in unquoted.
Result run(const std::string& args) {
    const std::string command = shell_quote(SONGRENDER_PATH) + " " + args + " 2>&1";
    return run_program(command);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads little-endian. Bytes 44 AC 00 00 give 0xAC44 = 44100.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Reads little-endian. Callers cast the result to int16_t for signed samples.
std::uint16_t u16_at(const Bytes& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// The player's own output for the first frames of a song, rendered in the
// stream's 926-frame calls.
std::vector<float> player_output(const Bytes& song, std::uint32_t frames) {
    // A single player is allocated once and never freed. Zeroing it before each use keeps state
    // from carrying over between calls, and time_unit is set after the zeroing.
    static SongPlayer* player = new SongPlayer();
    std::memset(static_cast<void*>(player), 0, sizeof(SongPlayer));
    player->time_unit = 1000;
    EXPECT_EQ(player_open(player, song.data(), song.size(), 44100), SongError::kNone);
    player_play(player, 0);
    // Interleaved stereo: two floats per frame.
    std::vector<float> out(2 * std::size_t(frames));
    // Uses chunks of 926 frames, with the last one shorter. For 44100 frames that is 47 calls of
    // 926 (43522 frames) and one of 578, matching the tool's calls so the comparison can be exact.
    for (std::uint32_t at = 0; at < frames; at += 926)
        render_callback(player, out.data() + 2 * at, std::min<std::uint32_t>(926, frames - at));
    return out;
}

// 16-bit conversion at gain 0.2, worked out separately: × 6553.6, nearest
// with halves to even, clamp ±32600.
std::int16_t to_pcm(float x) {
    // 6553.6 is 32768 × 0.2. For example, 0.5 becomes 3276.8 and rounds to 3277, while 6.0 becomes
    // 39321.6 and is clamped to 32600. nearbyint rounds halves to even under the default rounding
    // mode.
    const float v = x * 6553.6f;
    const double r = std::nearbyint(double(v));
    return std::int16_t(std::fmax(-32600.0, std::fmin(32600.0, r)));
}

// Each test's song and WAV paths are removed afterwards, whether the test passed or failed.
struct SongRender : ::testing::Test {
    std::string song = temp_path("song.bin");
    std::string wav = temp_path("out.wav");
    void TearDown() override {
        std::remove(song.c_str());
        std::remove(wav.c_str());
    }
};

// One second of 16-bit stereo is 44100 × 4 = 176400 bytes, after a 44-byte header.
TEST_F(SongRender, SixteenBitOutputIsThePlayersConvertedAsTheStreamDoes) {
    const Bytes blob = fixture_song();
    write_file(song, blob);
    const Result r = run(song + " -o " + wav + " --seconds 1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("peak"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("clamped samples 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("real time"), std::string::npos) << r.output;
    // Stdout is a pipe here, not a terminal.
    EXPECT_EQ(r.output.find('\r'), std::string::npos);  // no progress bar off a terminal
    const Bytes w = read_file(wav);
    ASSERT_EQ(w.size(), 44u + 44100u * 4u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8-byte header.
    EXPECT_EQ(u32_at(w, 4), w.size() - 8);
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(w, 16), 16u);
    EXPECT_EQ(u16_at(w, 20), 1);  // PCM
    EXPECT_EQ(u16_at(w, 22), 2);  // stereo
    EXPECT_EQ(u32_at(w, 24), 44100u);
    // Byte rate is 44100 × 4. Block align is 4 bytes per frame and samples are 16 bits.
    EXPECT_EQ(u32_at(w, 28), 44100u * 4);
    EXPECT_EQ(u16_at(w, 32), 4);
    EXPECT_EQ(u16_at(w, 34), 16);
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(u32_at(w, 40), 44100u * 4);
    const std::vector<float> expected = player_output(blob, 44100);
    int nonzero = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::int16_t got = std::int16_t(u16_at(w, 44 + 2 * i));
        // The first differing sample ends the test, naming its index.
        ASSERT_EQ(got, to_pcm(expected[i])) << "sample " << i;
        nonzero += got != 0;
    }
    // This keeps the comparison from passing on silence alone.
    EXPECT_GT(nonzero, 1000);
}

TEST_F(SongRender, FloatOutputIsThePlayersOwn) {
    const Bytes blob = fixture_song();
    write_file(song, blob);
    const Result r = run(song + " -o " + wav + " --float --seconds 0.5");
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes w = read_file(wav);
    // 58 = 12 RIFF + 26 fmt (18-byte body) + 12 fact + 8 data header. 0.5 s gives 22050 frames of
    // 8 bytes each.
    ASSERT_EQ(w.size(), 58u + 22050u * 8u);
    EXPECT_EQ(u32_at(w, 16), 18u);
    EXPECT_EQ(u16_at(w, 20), 3);  // IEEE float
    EXPECT_EQ(u16_at(w, 34), 32);
    EXPECT_EQ(std::string(w.begin() + 38, w.begin() + 42), "fact");
    // The fact chunk's frame count is at byte 46, and the data chunk's size is at byte 54.
    EXPECT_EQ(u32_at(w, 46), 22050u);
    EXPECT_EQ(u32_at(w, 54), 22050u * 8);
    const std::vector<float> expected = player_output(blob, 22050);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        float got;
        const std::uint32_t bits = u32_at(w, 58 + 4 * i);
        std::memcpy(&got, &bits, 4);
        // Exact equality, because float output is the player's samples with no conversion.
        ASSERT_EQ(got, expected[i]) << "sample " << i;
    }
}

TEST_F(SongRender, DefaultLengthRunsUntilTheSongHasEndedAndDecayed) {
    // The last event at tick 400 of 96 per quarter: 2 quarters at 500000 µs to
    // tick 192, then 208 ticks at 400000 µs: 1 + 0.8666 s = 82320 frames.
    const Bytes blob = fixture_song();
    write_file(song, blob);
    const Result r = run(song + " -o " + wav);
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes w = read_file(wav);
    // The header is 44 bytes, then 4 bytes per frame.
    const std::size_t frames = (w.size() - 44) / 4;
    // 82320 + 22050 = 104370 frames.
    EXPECT_GT(frames, 82320u + 22050u);  // the song, then half a second of silence
    EXPECT_LT(frames, 60u * 44100u);     // well before the 60 s limit
    // The last 22050 frames (88200 bytes) must be all zero.
    for (std::size_t i = w.size() - 22050 * 4; i < w.size(); ++i) ASSERT_EQ(w[i], 0) << i;
}

TEST_F(SongRender, TakesASourceAndMeasuresLoudness) {
    // The same song as a blob from the writer and as a source.
    SongDesc desc;
    // The entries at ticks 0 and 8 make the note that the source writes as "A4:8" at division 4.
    desc.division = 4;
    desc.channels[0].notes = {{0, 69, 100}, {8, 69, 0}};
    PatchDesc tone = patch_desc({{"osc1.mode", 3}, {"osc1.volume", 127}, {"polyphony", 1}});
    desc.patch_map = patch_map_build({tone});
    const GlobalParams globals = globals_build();
    desc.globals.assign(globals.v, globals.v + PATCH_GLOBAL_PARAM_COUNT);
    desc.length = 8;
    write_file(song, song_build(desc));
    std::string source = "[song]\ndivision = 4\n[globals]\n";
    // The source names only the non-zero globals.
    for (std::uint32_t i = 0; i < PATCH_GLOBAL_PARAM_COUNT; ++i) {
        if (globals.v[i])
            source +=
                std::string(global_param_name(i)) + " = " + std::to_string(globals.v[i]) + "\n";
    }
    source += "[[patch]]\npolyphony = 16\n";
    for (std::uint32_t i = 0; i < PATCH_MOD_DESTINATION_END; ++i) {
        if (tone.params[i])
            source +=
                std::string(patch_param_name(i)) + " = " + std::to_string(tone.params[i]) + "\n";
    }
    // Turns the polyphony line written above into 1; "polyphony = 16" is 14 characters long.
    source.replace(source.find("polyphony = 16"), 14, "polyphony = 1");
    source += "[[channel]]\nnumber = 0\nnotes = \"A4:8\"\n";
    const std::string toml = temp_path("song.toml");
    const std::string wav2 = temp_path("out2.wav");
    write_file(toml, Bytes(source.begin(), source.end()));
    Result r = run(song + " -o " + wav + " --seconds 3 --float");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(toml + " -o " + wav2 + " --seconds 3 --float --loudness");
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes w = read_file(wav);
    // The blob and the source must render to the same bytes.
    ASSERT_EQ(read_file(wav2), w);
    // The sample peak printed is the peak of the WAV's samples.
    double peak = 0;
    for (std::size_t at = 58; at + 4 <= w.size(); at += 4) {  // float data from byte 58
        const std::uint32_t bits = u32_at(w, at);
        float x = 0;
        std::memcpy(&x, &bits, 4);
        peak = std::fmax(peak, std::fabs(double(x)));
    }
    char line[64];
    // For example, a peak of 0.5 prints as -6.02 dBFS.
    std::snprintf(line, sizeof line, "sample peak %.2f dBFS", 20 * std::log10(peak));
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_NE(r.output.find("LUFS, range"), std::string::npos) << r.output;
    // --loudness alone writes no WAV; a source error is reported with its position.
    std::remove(wav2.c_str());
    // Without -o, only the measurement runs, and it still exits 0.
    r = run(toml + " --loudness --seconds 1");
    EXPECT_EQ(r.status, 0) << r.output;
    write_file(toml, Bytes{'[', 's', 'o', 'n', 'g', '\n'});
    r = run(toml + " --loudness");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(toml + ":1:6:"), std::string::npos) << r.output;
    std::remove(toml.c_str());
}

TEST_F(SongRender, MalformedSongsAndBadArgumentsExitWithStatus2) {
    const Bytes blob = fixture_song();
    // The first 100 bytes alone cut a channel short.
    write_file(song, Bytes(blob.begin(), blob.begin() + 100));
    Result r = run(song + " -o " + wav);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(song_error_message(SongError::kChannelTruncated)), std::string::npos)
        << r.output;
    write_file(song, blob);
    // Each of these exits 2 with the usage text: no arguments, no -o, a rate of 7999, zero seconds
    // and an unknown flag.
    for (const std::string& args :
         {std::string(""), song, song + " -o " + wav + " --rate 7999",
          song + " -o " + wav + " --seconds 0", song + " -o " + wav + " --bogus"}) {
        r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.output.find("usage:"), std::string::npos) << args;
    }
    // A missing input exits 1, unlike malformed input.
    r = run(temp_path("missing.bin") + " -o " + wav);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
    // A file over the 64 MiB limit cannot be read either, blob or source.
    for (const char* name : {"big.bin", "big.toml"}) {
        const std::string big = temp_path(name);
        std::ofstream(big).put('#');
        // The file grows to one byte past 64 MiB without writing data.
        std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse
        r = run(big + " -o " + wav);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("songrender: " + big + ": larger than 64 MiB"), std::string::npos)
            << r.output;
        std::remove(big.c_str());
    }
}

// Stopped by SIGTERM in the middle of an hour's render: exit status 3, a
// message, and a whole WAV (sizes in the header that match the file) holding
// the player's output up to where it stopped.
TEST_F(SongRender, ASignalStopsTheRenderWithACompleteFile) {
    const Bytes blob = fixture_song();
    write_file(song, blob);
    const std::string log = temp_path("log.txt");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Stdout goes to the log and stderr is duplicated from it. Stdin is inherited.
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::string exe = SONGRENDER_PATH;
    // argv needs mutable char*, so the strings are held in std::string objects.
    std::string seconds = "3600";
    std::string o = "-o";
    std::string flag = "--seconds";
    char* argv[] = {exe.data(),  song.data(),    o.data(), wav.data(),
                    flag.data(), seconds.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    struct stat st {};
    int status = 0;
    bool ended_early = false;
    // Waits until at least one second of 16-bit audio is written (44 + 176400 bytes), or until the
    // tool exits first.
    while (stat(wav.c_str(), &st) != 0 || st.st_size < 44 + 44100 * 4) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended_early = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(ended_early) << "songrender ended before the signal";
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string output = [&] {
        const Bytes b = read_file(log);
        return std::string(b.begin(), b.end());
    }();
    std::remove(log.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // Exit status 3 marks an interrupted render.
    EXPECT_EQ(WEXITSTATUS(status), 3) << output;
    EXPECT_NE(output.find("interrupted"), std::string::npos) << output;

    const Bytes w = read_file(wav);
    // At least the one second waited for, less than the full hour, whole 4-byte frames, and header
    // sizes matching the file.
    ASSERT_GE(w.size(), 44u + 44100u * 4u);
    EXPECT_LT(w.size(), 44u + 3600u * 44100u * 4u);
    EXPECT_EQ((w.size() - 44) % 4, 0u);
    EXPECT_EQ(u32_at(w, 4), w.size() - 8);
    EXPECT_EQ(u32_at(w, 40), w.size() - 44);
    const std::uint32_t frames = std::uint32_t((w.size() - 44) / 4);
    // Every frame written must match the player's output converted as above.
    const std::vector<float> expected = player_output(blob, frames);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::int16_t(u16_at(w, 44 + 2 * i)), to_pcm(expected[i])) << "sample " << i;
}

}  // namespace

#else
// Reported as a skip when SONGRENDER_PATH is undefined.
TEST(SongRender, ToolNotBuilt) {
    GTEST_SKIP() << "songrender is not part of this build";
}
#endif
