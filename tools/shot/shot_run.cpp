/*
 * Runs the frame loop outside the bench. The scene options are set once and every frame's time is
 * fixed up front. Each frame then gets its scripted input, unless a demo supplies it, and runs
 * through shot_frame. A frame is drawn only when it is saved, timed or shown in the video, and it
 * is read back only when saved or shown. After the loop come the timing medians, closing the video
 * and, for a demo, the replay's verdict, and each can make the status nonzero.
 */
#include "tools/shot/shot_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "params/shader_params.h"
#include "platform/headless/headless.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_video.h"

namespace {

// The pose and state options, before the first frame.
void set_scene(const ShotOptions& o) {
    if (o.fly) shot_fly_camera(o.pose[0], o.pose[1], o.pose[2], o.pose[3], o.pose[4]);
    // Only options actually given are applied: a score or weapon of -1 leaves the game's own
    // value.
    if (o.score >= 0) shot_set_score(o.score);
    if (o.weapon >= 0.0f) shot_set_weapon(o.weapon);
    for (std::size_t i = 0; i < o.enemies.size(); ++i) {
        // Enemies fill the slots from 0 upward in command-line order, each one alive.
        shot_set_enemy(static_cast<int>(i), o.enemies[i].x, o.enemies[i].y, o.enemies[i].z, 1.0f);
    }
}

// The script's keys and mouse motion for one frame, on the headless input.
void set_frame_input(const ShotOptions& o, int frame) {
    shot_keys_for_frame(o.keys.data(), static_cast<int>(o.keys.size()), frame);
    HeadlessInput input = headless_input();
    // Mouse motion is per frame, so it starts from zero and overlapping spans add up: spans of 5
    // and 3 pixels covering the same frame give 8.
    input.mouse_dx = 0;
    input.mouse_dy = 0;
    for (const ShotMouseSpan& m : o.mice) {
        // Both ends of the range are inclusive.
        if (frame >= m.from && frame <= m.to) {
            input.mouse_dx += m.dx;
            input.mouse_dy += m.dy;
        }
    }
    headless_set_input(input);
}

// Elapsed time of every frame: the demo's, or start + frame x step.
std::vector<std::int32_t> frame_times(const ShotOptions& o) {
    if (!o.demo.empty()) return session_replay_times(*shot_session());
    std::vector<std::int32_t> times;
    for (int frame = 0; frame < o.frames; ++frame) {
        // Example: start 100 and step 17 give 100, 117, 134 and so on.
        times.push_back(static_cast<std::int32_t>(o.start + frame * o.step));
    }
    return times;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --time: each frame's passes, and their medians after the warm-up.
struct PassLog {
    std::vector<double> scene_ms, post_ms, scene_cpu_ms, post_cpu_ms;
};

void log_timing(const ShotOptions& o, int frame, const ShotTiming& t, PassLog* log) {
    std::printf(
        "frame %4d  scene %8.2f ms (cpu %8.2f, gpu %8.2f)  post %7.2f ms (cpu %7.2f, gpu %7.2f)\n",
        frame, t.scene_ms, t.scene_cpu_ms, t.scene_gpu_ms, t.post_ms, t.post_cpu_ms, t.post_gpu_ms);
    // Every frame is printed, but the first warmup frames stay out of the medians: with warmup 2
    // and 5 frames, three are counted.
    if (frame < o.warmup) return;
    log->scene_ms.push_back(t.scene_ms);
    log->post_ms.push_back(t.post_ms);
    log->scene_cpu_ms.push_back(t.scene_cpu_ms);
    log->post_cpu_ms.push_back(t.post_cpu_ms);
}

void print_medians(const PassLog& log) {
    // Guards the median against a run with no frames past the warm-up.
    if (log.scene_ms.empty()) return;
    std::printf("median over %zu frames: scene %.2f ms (cpu %.2f), post %.2f ms (cpu %.2f)\n",
                log.scene_ms.size(), shot_median(log.scene_ms), shot_median(log.scene_cpu_ms),
                shot_median(log.post_ms), shot_median(log.post_cpu_ms));
}

// DIR/<prefix>_NNNN.png, its path printed; false when it cannot be written.
bool save_picture(const ShotOptions& o, int frame, const ShotImage& image) {
    char name[64];
    // Example: frame 7 gives _0007.png; frames past 9999 just widen the number.
    std::snprintf(name, sizeof name, "_%04d.png", frame);
    const std::string path = o.out + "/" + o.prefix + name;
    if (!shot_write_png(path, image)) {
        std::fprintf(stderr, "shot: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// --video: how often each game frame is shown at the video's rate, the
// pipe to ffmpeg, and the progress line on a terminal.
struct VideoRun {
    ShotVideo video{};
    std::vector<int> repeats;  // per game frame; all 0 without a video
    int video_frames = 0;
    bool progress = false;
};

bool open_video(const ShotOptions& o, const std::vector<std::int32_t>& times, VideoRun* v) {
    // All zeros without a video, so the loop's per-frame lookup of repeats is always in range.
    v->repeats.assign(times.size(), 0);
    if (o.video.empty()) return true;
    v->repeats = shot_video_repeats(times, o.fps);
    for (int r : v->repeats) v->video_frames += r;
    // The progress line is shown only when stderr is a terminal.
    v->progress = isatty(STDERR_FILENO) == 1;
    std::string error;
    const std::vector<std::string> command =
        shot_video_command(o.video, RENDER_WIDTH, RENDER_HEIGHT, o.fps, o.video_width);
    if (!shot_video_open(&v->video, command, &error)) {
        std::fprintf(stderr, "shot: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool close_video(const ShotOptions& o, VideoRun* v, int drawn, double seconds) {
    if (o.video.empty()) return true;
    std::string error;
    if (!shot_video_close(&v->video, &error)) {
        std::fprintf(stderr, "shot: %s: %s\n", o.video.c_str(), error.c_str());
        return false;
    }
    std::printf("%s: %d video frames at %d a second from %d game frames (%d drawn, %.2f s each)\n",
                o.video.c_str(), v->video_frames, o.fps, o.frames, drawn,
                drawn ? seconds / drawn : 0.0);
    return true;
}

// A replay's verdict from the session; 0 without a demo.
int judge_replay(const ShotOptions& o) {
    if (o.demo.empty()) return 0;
    // Ends the replay and compares the final state with the recorded one.
    const SessionReport report = session_end(shot_session());
    session_print(*shot_session(), report);
    return report.status;
}

}  // namespace

int shot_run_frames(const ShotOptions& o) {
    set_scene(o);
    const std::vector<std::int32_t> times = frame_times(o);
    VideoRun video;
    if (!open_video(o, times, &video)) return 1;
    PassLog log;
    ShotImage image;
    int status = 0;
    int drawn = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < o.frames; ++frame) {
        if (o.demo.empty()) set_frame_input(o, frame);
        const bool save =
            o.save_all || std::find(o.save.begin(), o.save.end(), frame) != o.save.end();
        // How many video frames show this game frame; 0 leaves it out of the video.
        const int repeat = video.repeats[static_cast<std::size_t>(frame)];
        const bool draw = save || o.time || repeat > 0;
        // GPU times start at -1 so that no timer result reads as unavailable.
        ShotTiming timing{0, 0, 0, 0, -1, -1};
        // Untimed runs pass null, so shot_draw skips its glFinish fences.
        shot_frame(times[static_cast<std::size_t>(frame)], draw, o.time ? &timing : nullptr);
        if (o.time) log_timing(o, frame, timing, &log);
        // Read before shot_present, which swaps the back buffer away.
        if (save || repeat > 0) shot_read(&image);
        drawn += draw;
        if (save && !save_picture(o, frame, image)) status = 1;
        // A game frame that spans several video frames is written once per repeat.
        for (int r = 0; r < repeat; ++r) shot_video_write(&video.video, image);
        // Flushed each frame so the printed paths appear while the run goes on, even into a pipe.
        std::fflush(stdout);
        shot_present();
        if (video.progress && draw) {
            // Seconds per drawn frame so far; drawn is at least 1 here because this frame was
            // drawn.
            shot_progress(frame + 1, o.frames, seconds_since(start) / drawn);
        }
    }
    if (video.progress) std::fputc('\n', stderr);
    if (o.time) print_medians(log);
    if (!close_video(o, &video, drawn, seconds_since(start))) status = 1;
    // A failed replay's status replaces an earlier 1.
    if (const int verdict = judge_replay(o)) status = verdict;
    return status;
}
