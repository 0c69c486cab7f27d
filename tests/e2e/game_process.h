// Running the real game executable from an end-to-end test: spawning it with
// extra environment, watching the audio it captures through SDL's "disk"
// driver, waiting for its end without ever hanging the test, and the offline
// render its capture is compared with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kGameRingBytes = 65536;           // the ring of silence first
inline constexpr std::uint32_t kGameBytesPerSecond = 44100 * 4;  // 16-bit stereo

struct GameSpawn {
    std::vector<std::string> env;  // NAME=VALUE, replacing inherited ones of that name
    std::string stderr_path;       // empty: the test's own stderr
    bool ignore_sigint = false;    // start with SIGINT ignored, as a background job is
};

// Starts the game with the disk audio driver writing to capture (and one
// rasteriser thread). Returns the pid, or -1.
pid_t game_spawn(const std::string& capture, const GameSpawn& how = {});

// Size of a file in bytes, -1 when missing.
long game_file_size(const std::string& path);

// Waits until the file holds at least bytes. False when the process ended
// first or nothing moved for a long time (then the process is killed).
bool game_wait_for_bytes(pid_t pid, const std::string& path, long bytes);

// How a process ended.
struct GameEnd {
    bool hung = false;    // still running after the limit; it was killed
    bool exited = false;  // ended by returning or calling exit
    int status = -1;      // exit status when exited
    int signal = 0;       // terminating signal otherwise
    bool core_dumped = false;
    std::chrono::duration<double> after{};  // from the call until the end
};

// Waits at most limit for the process to end; kills it (SIGKILL) when hung.
GameEnd game_wait_end(pid_t pid, std::chrono::duration<double> limit);

// The 16-bit samples of a raw capture.
std::vector<std::int16_t> game_read_samples(const std::string& path);

// The embedded song from its start through the player in the stream's chunk
// size, converted at the game's gain: what the capture must hold after its
// ring of silence.
std::vector<std::int16_t> game_render_offline(std::uint32_t frames);

// A capture against the offline render: it must hold silence (at least the
// ring) and then, from its first sound to its very end, the song from its
// first sound, each sample within 1.
struct CaptureCheck {
    std::size_t silence = 0;     // samples before the first sound
    std::size_t compared = 0;    // samples compared after it
    std::size_t mismatches = 0;  // of those, how many differ by more than 1
    std::size_t first_mismatch = 0;
};
CaptureCheck game_check_capture(const std::vector<std::int16_t>& played);
