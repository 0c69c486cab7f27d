// The game when its platform goes away: a termination signal ends it like the
// close button (one last frame, the normal teardown, exit 0, the audio capture
// whole), an ignored SIGINT stays ignored, and a display server that dies
// ends it at once with its message and status 1, without an abort.
// (SIGTERM is the quit the music test sends.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/game_process.h"

extern char** environ;

namespace {

constexpr int kExitDisplayLost = 1;  // the game's documented status
constexpr long kDeviceBufferBytes = 512 * 4;
constexpr auto kGenerousLimit = std::chrono::seconds(120);  // a hang, not slowness

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "vaulted_platform_loss_" + name;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The capture the device closed: whole device buffers, silence, then the
// song, over a quarter second (the tests wait for half a second of sound).
void expect_whole_capture(const std::string& capture, const char* what) {
    EXPECT_EQ(game_file_size(capture) % kDeviceBufferBytes, 0) << what;
    const std::size_t compare = 44100 * 2 / 4;
    const CaptureCheck check = game_check_capture(game_read_samples(capture), compare);
    EXPECT_GE(check.silence, kGameRingBytes / 2) << what;
    EXPECT_EQ(check.compared, compare) << what;
    EXPECT_EQ(check.mismatches, 0u) << what << ": first at sample " << check.first_mismatch;
}

TEST(PlatformLoss, HangUpAndInterruptEndTheGameLikeTheCloseButton) {
    for (const int sig : {SIGHUP, SIGINT}) {
        const char* name = sig == SIGHUP ? "SIGHUP" : "SIGINT";
        const std::string capture = temp_path("signal.raw");
        std::remove(capture.c_str());
        const pid_t pid = game_spawn(capture);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(game_wait_for_bytes(pid, capture, kGameRingBytes + kGameBytesPerSecond / 2))
            << name;
        kill(pid, sig);
        const GameEnd end = game_wait_end(pid, kGenerousLimit);
        EXPECT_FALSE(end.hung) << name;
        EXPECT_TRUE(end.exited) << name << " ended by signal " << end.signal;
        EXPECT_EQ(end.status, 0) << name;
        expect_whole_capture(capture, name);
        std::remove(capture.c_str());
    }
}

TEST(PlatformLoss, IgnoredInterruptStaysIgnored) {
    const std::string capture = temp_path("nohup.raw");
    std::remove(capture.c_str());
    GameSpawn how;
    how.ignore_sigint = true;
    const pid_t pid = game_spawn(capture, how);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(game_wait_for_bytes(pid, capture, kGameRingBytes + kGameBytesPerSecond / 4));
    kill(pid, SIGINT);
    // Still playing half a second of sound later, then a SIGTERM ends it.
    const long after = game_file_size(capture) + kGameBytesPerSecond / 2;
    EXPECT_TRUE(game_wait_for_bytes(pid, capture, after)) << "SIGINT ended the game";
    kill(pid, SIGTERM);
    const GameEnd end = game_wait_end(pid, kGenerousLimit);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    std::remove(capture.c_str());
}

// A private X server on a free display number, reported through -displayfd.
struct XServer {
    pid_t pid = -1;
    std::string display;
};

XServer start_x_server() {
    XServer x;
    int fds[2];
    if (pipe(fds) != 0) return x;
    const std::string fd_text = std::to_string(fds[1]);
    const char* args[] = {"Xvfb",         "-displayfd", fd_text.c_str(), "-screen",  "0",
                          "1280x1024x24", "-nolisten",  "tcp",           "-noreset", nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&x.pid, "Xvfb", &files, nullptr, const_cast<char**>(args), environ) != 0)
        x.pid = -1;
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (x.pid > 0 && poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty()) x.display = ":" + number;
    return x;
}

TEST(PlatformLoss, DisplayServerDeathEndsTheGameWithItsMessage) {
    const XServer x = start_x_server();
    ASSERT_GT(x.pid, 0) << "cannot start Xvfb";
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not report its display";
    const std::string capture = temp_path("xkill.raw");
    const std::string errors = temp_path("xkill.err");
    std::remove(capture.c_str());
    GameSpawn how;
    how.env = {"DISPLAY=" + x.display};
    how.stderr_path = errors;
    const pid_t pid = game_spawn(capture, how);
    ASSERT_GT(pid, 0);
    const bool running =
        game_wait_for_bytes(pid, capture, kGameRingBytes + kGameBytesPerSecond / 2);
    kill(x.pid, SIGKILL);  // the server dies without a goodbye
    waitpid(x.pid, nullptr, 0);
    ASSERT_TRUE(running) << read_text(errors);

    const GameEnd end = game_wait_end(pid, kGenerousLimit);
    EXPECT_FALSE(end.hung);
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal
                            << (end.core_dumped ? " with a core dump" : "");
    EXPECT_EQ(end.status, kExitDisplayLost);
    const std::string text = read_text(errors);
    EXPECT_NE(text.find("lost the connection to the display " + x.display), std::string::npos)
        << text;
    EXPECT_EQ(text.find("terminate called"), std::string::npos) << text;
    // The sound stream was stopped and its device closed: the capture is whole.
    expect_whole_capture(capture, "after the display died");
    std::printf("the game ended %.3f s after the X server died\n", end.after.count());
    std::remove(capture.c_str());
    std::remove(errors.c_str());
}

}  // namespace
