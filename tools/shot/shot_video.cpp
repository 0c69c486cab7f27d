/*
 * Turns a run's frames into a video by writing raw RGB frames down a pipe into an ffmpeg child
 * process, and draws shot's progress bar. shot_video_repeats turns each game frame's elapsed time
 * into how many output frames show it. shot_video_command builds ffmpeg's argument list from the
 * file extension. Calls run in order: shot_video_open spawns ffmpeg with the pipe as its standard
 * input, shot_video_write feeds frames, then shot_video_close closes the pipe and reaps the child.
 * The ShotVideo carries the pipe, pid and failed flag between these calls.
 */
#include "tools/shot/shot_video.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// Output frames before time t (ms after the first frame): ceil(t * fps / 1000).
std::int64_t ticks_before(std::int64_t t, int fps) {
    // Example: t = 40 ms at 30 fps gives (1200 + 999) / 1000 = 2, so output frames 0 and 1 (at 0
    // and 33.3 ms) fall before it.
    return (t * fps + 999) / 1000;
}

bool ends_with(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

std::vector<int> shot_video_repeats(const std::vector<std::int32_t>& times, int fps) {
    std::vector<int> repeats(times.size(), 0);
    if (times.empty()) return repeats;
    const std::int64_t first = times.front();
    // Output frames the clip spans: the tick at or before the last time, plus one. Example: times
    // {0, 50, 100} at 30 fps give total 4 and repeats {2, 1, 1}.
    const std::int64_t total = (std::int64_t{times.back()} - first) * fps / 1000 + 1;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t from = ticks_before(times[i] - first, fps);
        const std::int64_t to =
            i + 1 < times.size() ? ticks_before(times[i + 1] - first, fps) : total;
        // Frames closer together than one tick get from == to and so 0. The last frame also gets 0
        // when its time falls between ticks: {0, 50} at 30 fps gives {2, 0}.
        repeats[i] = static_cast<int>(to > from ? to - from : 0);
    }
    return repeats;
}

std::vector<std::string> shot_video_command(const std::string& path, int width, int height, int fps,
                                            int out_width) {
    const bool gif = ends_with(path, ".gif");
    // An empty list tells the caller the extension is unsupported.
    if (!gif && !ends_with(path, ".mp4")) return {};
    std::vector<std::string> c = {"ffmpeg",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "rawvideo",
                                  "-pixel_format",
                                  "rgb24",
                                  "-video_size",
                                  std::to_string(width) + "x" + std::to_string(height),
                                  "-framerate",
                                  std::to_string(fps),
                                  "-i",
                                  "pipe:0"};
    // Even sizes for H.264's 4:2:0 chroma; the GIF keeps the exact width.
    const std::string scale = out_width > 0 ? "scale=" + std::to_string(out_width) +
                                                  (gif ? ":-1" : ":-2") + ":flags=lanczos"
                                            : "scale=trunc(iw/2)*2:trunc(ih/2)*2";
    if (gif) {
        // split/palettegen/paletteuse builds one palette from the whole clip and maps every frame
        // to it with Bayer dither; -loop 0 repeats forever.
        c.insert(c.end(), {"-vf",
                           scale + ",split[a][b];[a]palettegen[p];"
                                   "[b][p]paletteuse=dither=bayer:bayer_scale=3",
                           "-loop", "0"});
    } else {
        // yuv420p needs the even sizes the scale filter above ensures.
        c.insert(c.end(), {"-vf", scale, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "23",
                           "-movflags", "+faststart"});
    }
    // "file:" keeps a name starting with '-' from being read as an option.
    c.push_back("file:" + path);
    return c;
}

// ffmpeg runs with its arguments as given: no shell sees the file name.
bool shot_video_open(ShotVideo* video, const std::vector<std::string>& command,
                     std::string* error) {
    *video = ShotVideo{nullptr, -1, 0, 0, false};
    // fds[0], the read end, becomes ffmpeg's stdin; shot keeps fds[1] to write frames.
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The child must not hold a write end, or ffmpeg would never see end of input after shot
    // closes its own.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting
    // errno, hence strerror(status).
    const int status = posix_spawnp(&video->pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only ffmpeg keeps the read end, so writes fail once it exits.
    close(fds[0]);
    if (status != 0) {
        close(fds[1]);
        *error = std::string("cannot run ffmpeg (") + std::strerror(status) +
                 "): install the Debian package ffmpeg";
        return false;
    }
    // A write after ffmpeg has gone then fails with EPIPE instead of killing shot.
    std::signal(SIGPIPE, SIG_IGN);
    video->pipe = fdopen(fds[1], "wb");
    return video->pipe != nullptr;
}

void shot_video_write(ShotVideo* video, const ShotImage& image) {
    if (video->failed) return;
    // A short write marks the video failed; later frames are skipped and close reports it.
    if (std::fwrite(image.rgb.data(), 1, image.rgb.size(), video->pipe) != image.rgb.size()) {
        video->failed = true;
    }
}

bool shot_video_close(ShotVideo* video, std::string* error) {
    bool ok = !video->failed;
    // fclose flushes buffered frames, so a failure there counts too.
    if (video->pipe) ok = std::fclose(video->pipe) == 0 && ok;
    video->pipe = nullptr;
    int status = 0;
    // Retried only when a signal interrupts the wait.
    while (waitpid(video->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // ffmpeg's own failure is reported first, since its message explains any broken pipe.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "ffmpeg failed (its message is above)";
        return false;
    }
    if (!ok) *error = "ffmpeg stopped reading frames";
    return ok;
}

void shot_progress(int done, int total, double seconds_per_frame) {
    constexpr int kWidth = 30;
    // Example: 12 of 40 gives 12 * 30 / 40 = 9 filled cells; a total of 0 shows a full bar.
    const int filled = total > 0 ? done * kWidth / total : kWidth;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %d/%d frames  %.2f s a frame ", bar, done, total,
                 seconds_per_frame);
    std::fflush(stderr);
}
