// The game plays its song, for real: the game runs in a window with SDL's
// "disk" audio driver, which writes everything the device plays to a file,
// and the captured stream must equal an offline render of the same song
// through the same player, converted as the sound stream converts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_stream.h"
#include "music/embedded_song.h"
#include "music/player.h"

extern char** environ;

namespace {

constexpr std::uint32_t kRingBytes = 65536;
constexpr std::uint32_t kBytesPerSecond = 44100 * 4;
constexpr std::uint32_t kSongSeconds = 3;  // of song to compare, after the ring
constexpr float kGain = 0.2f;

std::vector<std::int16_t> read_samples(const std::string& path) {
    std::vector<std::int16_t> samples;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::int16_t s;
        while (std::fread(&s, sizeof s, 1, f) == 1) samples.push_back(s);
        std::fclose(f);
    }
    return samples;
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Runs the game until the capture holds the ring of silence plus a few
// seconds, then asks it to quit as a desktop would (SIGTERM becomes a quit
// event) and waits for its orderly exit.
int run_game(const std::string& capture) {
    // One rasteriser thread leaves a core for the audio. In sanitizer builds
    // the game's exit-time leak check is off: the sanitizer runtime's own
    // allocations on the rasteriser's threads show up there, sometimes without
    // a module name a suppression could match. Errors still end the game.
    std::vector<std::string> env_text = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture,
                                         "LP_NUM_THREADS=1", "ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    std::vector<char*> env;
    for (std::string& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::string exe = VAULTED_EXE;
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    const long wanted = kRingBytes + 2 * kSongSeconds * kBytesPerSecond;
    int status = 0;
    while (file_size(capture) < wanted) {
        if (waitpid(pid, &status, WNOHANG) == pid) return -2;  // ended by itself
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGTERM);
    if (waitpid(pid, &status, 0) != pid) return -3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -4;
}

// The song from its start through the player, in the sound stream's chunk
// size, converted to 16 bits at the game's gain.
std::vector<std::int16_t> render_offline(std::uint32_t frames) {
    auto player = std::make_unique<SongPlayer>();
    player->time_unit = 1000;
    EXPECT_EQ(player_open(player.get(), embedded_song, embedded_song_size, 44100),
              SongError::kNone);
    player_play(player.get(), 0);
    std::vector<float> chunk(2 * 926);
    std::vector<std::int16_t> out(2 * frames);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(926, frames - done);
        render_callback(player.get(), chunk.data(), n);
        convert_samples(out.data() + 2 * done, 4 * n, chunk.data(), kGain * 32768.0f);
        done += n;
    }
    return out;
}

std::size_t first_sound(const std::vector<std::int16_t>& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i;
}

TEST(GameMusic, CapturedStreamIsTheSongAtTheGamesGain) {
    const std::string capture = ::testing::TempDir() + "vaulted_game_music.raw";
    std::remove(capture.c_str());
    ASSERT_EQ(run_game(capture), 0);
    const std::vector<std::int16_t> played = read_samples(capture);
    std::remove(capture.c_str());

    // One ring of silence first, then the song from its first sound on.
    const std::size_t start = first_sound(played);
    ASSERT_GE(start, kRingBytes / 2);
    ASSERT_EQ(start % 2, 0u) << "the stream must start on a left sample";
    const std::size_t compare = kSongSeconds * 44100 * 2;
    ASSERT_GE(played.size() - start, compare);

    const std::vector<std::int16_t> expected = render_offline(kSongSeconds * 44100 + 44100);
    const std::size_t offset = first_sound(expected);
    ASSERT_LT(offset + compare, expected.size());
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < compare; ++k) {
        const int d = played[start + k] - expected[offset + k];
        if (d > 1 || d < -1) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "sample " << k << ": " << played[start + k] << " vs "
                              << expected[offset + k];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
