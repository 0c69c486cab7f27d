// The game plays its song, for real: the game runs in a window with SDL's
// "disk" audio driver, which writes everything the device plays to a file,
// and the captured stream must equal an offline render of the same song
// through the same player, converted as the sound stream converts it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/game_process.h"

namespace {

constexpr std::uint32_t kSongSeconds = 3;  // of song to compare, after the ring

// Runs the game until the capture holds the ring of silence plus a few
// seconds, then asks it to quit as a desktop would (SIGTERM) and waits for
// its orderly exit.
int run_game(const std::string& capture) {
    const pid_t pid = game_spawn(capture);
    if (pid < 0) return -1;
    if (!game_wait_for_bytes(pid, capture, kGameRingBytes + 2 * kSongSeconds * kGameBytesPerSecond))
        return -2;
    kill(pid, SIGTERM);
    const GameEnd end = game_wait_end(pid, std::chrono::seconds(120));
    return end.exited ? end.status : -3;
}

TEST(GameMusic, CapturedStreamIsTheSongAtTheGamesGain) {
    const std::string capture = ::testing::TempDir() + "vaulted_game_music.raw";
    std::remove(capture.c_str());
    ASSERT_EQ(run_game(capture), 0);
    const CaptureCheck check = game_check_capture(game_read_samples(capture));
    std::remove(capture.c_str());

    // One ring of silence first, then the song from its first sound on.
    EXPECT_GE(check.silence, kGameRingBytes / 2);
    EXPECT_EQ(check.silence % 2, 0u) << "the stream must start on a left sample";
    EXPECT_GE(check.compared, kSongSeconds * 44100 * 2);
    EXPECT_EQ(check.mismatches, 0u) << "first at sample " << check.first_mismatch;
}

}  // namespace
