// songplay: plays a song file or song source through the game's sound stream
// and the SDL audio device at the game's gain, showing the position.
//
//   songplay SONG.bin|SOURCE.toml [--from SECONDS]
//
// Keys: Space pauses and resumes, Q quits; SIGTERM, SIGHUP and Ctrl+C quit
// the same way (the terminal is restored). A sound device that goes away
// leaves it running silent until one comes back. Exit status: 0 played or
// quit, 1 no sound device or a file that cannot be read, 2 an error in the
// song or the arguments.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_stream.h"
#include "music/player.h"
#include "music/source/song_source.h"
#include "platform/platform.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_exit.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kTailSeconds = 1.0;           // played after the song's end, for its decay
constexpr double kMaxFromSeconds = 2000000.0;  // player times are 32-bit milliseconds

SongPlayer g_player;  // megabytes: static, never on the stack

// Counters shared with the render thread (written under the stream's lock).
struct Playback {
    std::atomic<bool> paused{false};
    std::atomic<std::uint64_t> output_frames{0};  // frames handed to the stream
    std::atomic<std::uint64_t> song_frames{0};    // of them, frames of the song
};
Playback g_playback;

void render(void* context, float* buffer, std::uint32_t frames) {
    if (g_playback.paused.load()) {
        std::memset(buffer, 0, sizeof(float) * 2 * frames);
    } else {
        render_callback(context, buffer, frames);
        g_playback.song_frames += frames;
    }
    g_playback.output_frames += frames;
}

// Seconds of the song being heard now: what was rendered, less what still waits
// in the ring.
double heard_seconds(double from) {
    const std::int32_t heard_bytes = stream_play_position();
    const double heard = heard_bytes > 0 ? heard_bytes / 4.0 : 0.0;
    const double waiting = double(g_playback.output_frames.load()) - heard;
    const double song = double(g_playback.song_frames.load()) - std::fmax(waiting, 0.0);
    return from + std::fmax(song, 0.0) / kRate;
}

// Raw keys on a terminal for the run, restored at the end.
struct Terminal {
    bool raw = false;
    termios saved{};
    void enter() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios t = saved;
        t.c_lflag &= tcflag_t(~(ICANON | ECHO));
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        raw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
    }
    void leave() {
        if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        raw = false;
    }
};

constexpr char kUsage[] = "usage: songplay SONG.bin|SOURCE.toml [--from SECONDS] [--verbose]";

// The command line; -1 to go on, otherwise the exit status (help: 0, a bad
// command line: 2).
int parse_options(int argc, char** argv, std::string* path, double* from, bool* verbose) {
    CLI::App app{"songplay: plays a song through the game's sound stream on the sound device.",
                 "songplay"};
    app.add_option("song", *path, "a song blob, or a song source (compiled first)")
        ->required()
        ->type_name("SONG");
    app.add_option("--from", *from, "start this many seconds into the song (default 0)")
        ->type_name("SECONDS")
        ->check(tool_cli_number(0, kMaxFromSeconds, "a number of seconds, 0 or more"));
    app.add_flag("--verbose", *verbose,
                 "also show the sound system's own messages (as VAULTED_DEBUG_AUDIO=1 does)");
    app.footer(
        "Keys: Space pauses and resumes, Q quits.\n"
        "Exit status: 0 done, 1 no sound device or an unreadable file, 2 a malformed "
        "song or a bad command line.");
    return tool_cli_parse(app, kUsage, argc, argv);
}

std::string clock_text(double seconds) {
    char text[32];
    const int whole = int(seconds);
    std::snprintf(text, sizeof text, "%d:%04.1f", whole / 60, seconds - 60 * (whole / 60));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    platform_catch_end_requests();
    std::string path_arg;
    double from = 0;
    bool verbose = false;
    if (const int status = parse_options(argc, argv, &path_arg, &from, &verbose); status >= 0) {
        return status;
    }
    audio_show_driver_messages(verbose);
    const char* path = path_arg.c_str();

    std::vector<std::uint8_t> song;
    Problem problem;
    if (!song_load(path, &song, &problem)) return tool_report("songplay", problem);
    g_player.time_unit = 1000;
    const SongError opened = player_open(&g_player, song.data(), song.size(), kRate);
    if (opened != SongError::kNone) {
        problem_set(&problem, ProblemKind::kSong,
                    path_arg + ": malformed song: " + song_error_message(opened), path_arg);
        return tool_report("songplay", problem);
    }
    std::uint64_t song_frames = 0;
    sequencer_check(&g_player.seq.song, kRate, &song_frames);
    const double length = double(song_frames) / kRate;

    if (!stream_start(render, &g_player, nullptr)) {
        player_close(&g_player);
        problem_set(&problem, ProblemKind::kDevice,
                    "no sound device could be opened; nothing to play on");
        return tool_report("songplay", problem);
    }
    stream_set_volume(STREAM_GAME_GAIN);
    stream_lock();
    player_play(&g_player, std::int32_t(std::llround(from * 1000)));
    stream_unlock();

    Terminal terminal;
    terminal.enter();
    const bool tty = isatty(STDOUT_FILENO) == 1;
    std::printf("songplay: %s, %s long%s\n", path, clock_text(length).c_str(),
                terminal.raw ? " (Space pauses, Q quits)" : "");
    bool keys = true;  // false once stdin has ended
    bool quit = false;
    double ended_at = -1;  // heard position when the song had ended
    int ticks = 0;
    while (!quit) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (keys && poll(&in, 1, 100) > 0) {
            char c = 0;
            const ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n <= 0) keys = false;
            if (c == 'q' || c == 'Q') quit = true;
            if (c == ' ') g_playback.paused = !g_playback.paused.load();
        } else if (!keys) {
            usleep(100000);
        }
        if (platform_end_requested()) quit = true;
        stream_lock();
        const bool playing = g_player.state == PlayerState::kPlaying;
        stream_unlock();
        const double now = heard_seconds(from);
        if (!playing && ended_at < 0) ended_at = now;
        if (ended_at >= 0 && now >= ended_at + kTailSeconds) break;
        const char* state = g_playback.paused ? "paused " : playing ? "playing" : "ended  ";
        if (tty) {
            std::printf("\r  %s / %s  %s", clock_text(now).c_str(), clock_text(length).c_str(),
                        state);
            std::fflush(stdout);
        } else if (++ticks % 10 == 0) {
            std::printf("  %s / %s  %s\n", clock_text(now).c_str(), clock_text(length).c_str(),
                        state);
        }
    }
    terminal.leave();
    if (tty) std::printf("\n");
    std::printf("songplay: %s\n", quit ? "quit" : "done");
    stream_stop();
    player_close(&g_player);
    return 0;
}
