// shot: runs the game with scripted input and a virtual clock in a real
// window and writes chosen frames as PNG; optionally times both passes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/demo.h"
#include "game/input.h"
#include "game/world.h"
#include "platform/headless/headless.h"
#include "render/render.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_video.h"

namespace {

const char kUsage[] =
    "usage: shot --out DIR [--frames N] [--save all|none|I,J,...] [options]\n"
    "       shot --walk --out DIR\n"
    "       shot --demo FILE [--out DIR --save ...] [--video OUT.mp4|OUT.gif]\n"
    "Runs N game frames (default 1) and writes the chosen ones (default: the last)\n"
    "as DIR/<prefix>_NNNN.png; prints each path.\n"
    "  --step MS            virtual milliseconds per frame (default 17)\n"
    "  --start MS           elapsed time of the first frame (default 0)\n"
    "  --fly X,Y,Z,YAW,PITCH  detached camera (yaw 1.5708 looks along +z)\n"
    "  --score N            kill count (bar; 25 shows W, I, N)\n"
    "  --weapon 0|1         laser gun or ball gun, ready to fire\n"
    "  --enemy X,Y,Z        an alive enemy (repeat for up to 8)\n"
    "  --key NAME@A-B       hold a key in frames A..B; names: w s a d c 1 2 f7 shift\n"
    "                       ctrl space left right up down fire\n"
    "  --mouse DX,DY@A-B    mouse motion in pixels per frame in frames A..B\n"
    "  --prefix NAME        file name prefix (default frame)\n"
    "  --time               draw every frame; print scene and post pass ms per frame\n"
    "                       (wall clock, and processor time of all threads) and\n"
    "                       their medians after --warmup frames (default 2)\n"
    "  --walk               the scripted walk: spawn view, turn toward the pool,\n"
    "                       switch to the laser and fire\n"
    "  --demo FILE          replay a demo recorded by vaulted --record (its frames,\n"
    "                       times and input; no other input or pose options)\n"
    "  --video OUT          also write the run as a video through ffmpeg, .mp4 or\n"
    "                       .gif, at the run's own timing (frames saved: none unless\n"
    "                       --save says so)\n"
    "  --fps N              video frames a second (default 30)\n"
    "  --video-width W      scale the video to W pixels wide (default 1080)\n"
    "  --scale F            scene image at F x 1080 by F x 720 (0.25 to 1), as\n"
    "                       vaulted --scale\n";

struct KeySpan {
    Key key;
    int from, to;
};
struct MouseSpan {
    int dx, dy, from, to;
};
struct Enemy {
    float x, y, z;
};

struct Options {
    std::string out;
    std::string prefix = "frame";
    int frames = 1;
    std::vector<int> save;  // empty with save_all false: the last frame
    bool save_all = false;
    bool save_none = false;
    int step = 17;
    int start = 0;
    bool fly = false;
    float pose[5] = {};
    int score = -1;
    float weapon = -1.0f;
    std::vector<Enemy> enemies;
    std::vector<KeySpan> keys;
    std::vector<MouseSpan> mice;
    bool time = false;
    int warmup = 2;
    bool save_given = false;
    bool scripted = false;  // a pose, input or timing option was given
    std::string demo_path;
    Demo demo;
    std::string video;
    int fps = 30;
    int video_width = 0;
    float scale = 1.0f;
};

[[noreturn]] void fail_usage(const std::string& why) {
    std::fprintf(stderr, "shot: %s\n%s", why.c_str(), kUsage);
    std::exit(2);
}

int parse_int(const std::string& text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < -1000000000L || v > 1000000000L) {
        fail_usage(std::string("bad ") + what + ": '" + text + "'");
    }
    return static_cast<int>(v);
}

std::vector<float> parse_floats(const std::string& text, std::size_t count, const char* what) {
    std::vector<float> values;
    const char* p = text.c_str();
    while (true) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p) fail_usage(std::string("bad ") + what + ": '" + text + "'");
        values.push_back(v);
        if (*end == '\0') break;
        if (*end != ',') fail_usage(std::string("bad ") + what + ": '" + text + "'");
        p = end + 1;
    }
    if (values.size() != count) {
        fail_usage(std::string(what) + " needs " + std::to_string(count) + " numbers");
    }
    return values;
}

// "A-B" or "A" into a frame range.
void parse_range(const std::string& text, int* from, int* to) {
    const auto dash = text.find('-');
    *from = parse_int(text.substr(0, dash), "frame range");
    *to = dash == std::string::npos ? *from : parse_int(text.substr(dash + 1), "frame range");
    if (*from < 0 || *to < *from) fail_usage("bad frame range '" + text + "'");
}

Key parse_key(const std::string& name) {
    static const struct {
        const char* name;
        Key key;
    } table[] = {
        {"w", Key::W},         {"s", Key::S},       {"a", Key::A},         {"d", Key::D},
        {"c", Key::C},         {"1", Key::Digit1},  {"2", Key::Digit2},    {"f7", Key::F7},
        {"shift", Key::Shift}, {"ctrl", Key::Ctrl}, {"space", Key::Space}, {"left", Key::Left},
        {"right", Key::Right}, {"up", Key::Up},     {"down", Key::Down},   {"fire", Key::MouseLeft},
    };
    for (const auto& entry : table) {
        if (name == entry.name) return entry.key;
    }
    fail_usage("unknown key '" + name + "'");
}

// The walk ./play shows without a display: stand at the spawn point, look
// down toward the pool, switch to the laser (its kick settles in about 11
// frames) and hold the fire button.
void walk_script(Options* o) {
    o->frames = 100;
    o->save = {10, 50, 75, 99};
    o->keys = {{Key::Down, 20, 66}, {Key::Digit2, 70, 70}, {Key::MouseLeft, 85, 99}};
}

// The demo sets the frames, their times and the input; nothing else may.
void load_demo(Options* o) {
    if (o->scripted) {
        fail_usage("--demo replays recorded frames: no pose, input or timing options with it");
    }
    std::string error;
    if (const int status = demo_read_file(o->demo_path, &o->demo, &error)) {
        std::fprintf(stderr, "shot: %s\n", error.c_str());
        std::exit(status);
    }
    o->frames = static_cast<int>(o->demo.frames.size());
}

Options parse(int argc, char** argv) {
    Options o;
    bool walk = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail_usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--out") {
            o.out = value();
        } else if (arg == "--demo") {
            o.demo_path = value();
        } else if (arg == "--video") {
            o.video = value();
            if (shot_video_command(o.video, 2, 2, 1, 0).empty()) {
                fail_usage("--video writes a .mp4 or a .gif file");
            }
        } else if (arg == "--fps") {
            o.fps = parse_int(value(), "frame rate");
            if (o.fps < 1 || o.fps > 240) fail_usage("--fps is 1 to 240");
        } else if (arg == "--video-width") {
            o.video_width = parse_int(value(), "video width");
            if (o.video_width < 16 || o.video_width > 4096)
                fail_usage("--video-width is 16 to 4096");
        } else if (arg == "--scale") {
            const float scale = parse_floats(value(), 1, "--scale")[0];
            if (!(scale >= 0.25f && scale <= 1.0f)) fail_usage("--scale is 0.25 to 1");
            o.scale = scale;
        } else if (arg == "--frames") {
            o.scripted = true;
            o.frames = parse_int(value(), "frame count");
            if (o.frames < 1) fail_usage("--frames must be at least 1");
        } else if (arg == "--save") {
            o.save_given = true;
            const std::string v = value();
            if (v == "all") {
                o.save_all = true;
            } else if (v == "none") {
                o.save_none = true;
            } else {
                std::size_t pos = 0;
                while (pos <= v.size()) {
                    const auto comma = v.find(',', pos);
                    const auto item = v.substr(pos, comma - pos);
                    o.save.push_back(parse_int(item, "frame number"));
                    if (comma == std::string::npos) break;
                    pos = comma + 1;
                }
            }
        } else if (arg == "--step") {
            o.scripted = true;
            o.step = parse_int(value(), "step");
            if (o.step < 0) fail_usage("--step must not be negative");
        } else if (arg == "--start") {
            o.scripted = true;
            o.start = parse_int(value(), "start time");
        } else if (arg == "--fly") {
            o.scripted = true;
            const auto v = parse_floats(value(), 5, "--fly");
            std::copy(v.begin(), v.end(), o.pose);
            o.fly = true;
        } else if (arg == "--score") {
            o.scripted = true;
            o.score = parse_int(value(), "score");
        } else if (arg == "--weapon") {
            o.scripted = true;
            o.weapon = static_cast<float>(parse_int(value(), "weapon"));
            if (o.weapon != 0.0f && o.weapon != 1.0f) fail_usage("--weapon is 0 or 1");
        } else if (arg == "--enemy") {
            o.scripted = true;
            const auto v = parse_floats(value(), 3, "--enemy");
            if (o.enemies.size() == 8) fail_usage("at most 8 enemies");
            o.enemies.push_back({v[0], v[1], v[2]});
        } else if (arg == "--key") {
            o.scripted = true;
            const std::string v = value();
            const auto at = v.find('@');
            if (at == std::string::npos) fail_usage("--key needs NAME@A-B");
            KeySpan span{parse_key(v.substr(0, at)), 0, 0};
            parse_range(v.substr(at + 1), &span.from, &span.to);
            o.keys.push_back(span);
        } else if (arg == "--mouse") {
            o.scripted = true;
            const std::string v = value();
            const auto at = v.find('@');
            if (at == std::string::npos) fail_usage("--mouse needs DX,DY@A-B");
            const auto d = parse_floats(v.substr(0, at), 2, "--mouse");
            MouseSpan span{static_cast<int>(d[0]), static_cast<int>(d[1]), 0, 0};
            parse_range(v.substr(at + 1), &span.from, &span.to);
            o.mice.push_back(span);
        } else if (arg == "--prefix") {
            o.prefix = value();
            if (o.prefix.empty() || o.prefix.find('/') != std::string::npos) {
                fail_usage("--prefix is a plain file name part");
            }
        } else if (arg == "--time") {
            o.time = true;
        } else if (arg == "--warmup") {
            o.warmup = parse_int(value(), "warm-up count");
        } else if (arg == "--walk") {
            o.scripted = true;
            walk = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            fail_usage("unknown option '" + arg + "'");
        }
    }
    if (walk) walk_script(&o);
    if (!o.demo_path.empty()) load_demo(&o);
    if (!o.video.empty() && !o.save_given) o.save_none = true;
    if (o.save_none) o.save.clear();
    if (!o.save_all && !o.save_none && o.save.empty()) o.save.push_back(o.frames - 1);
    for (int f : o.save) {
        if (f < 0 || f >= o.frames) fail_usage("--save frame " + std::to_string(f) + " not run");
    }
    if (o.out.empty() && (o.save_all || !o.save.empty())) fail_usage("--out DIR is needed");
    return o;
}

void set_frame_input(const Options& o, int frame) {
    HeadlessInput input = headless_input();
    std::fill(std::begin(input.keys), std::end(input.keys), false);
    for (const KeySpan& k : o.keys) {
        if (frame >= k.from && frame <= k.to) input.keys[static_cast<int>(k.key)] = true;
    }
    input.mouse_dx = 0;
    input.mouse_dy = 0;
    for (const MouseSpan& m : o.mice) {
        if (frame >= m.from && frame <= m.to) {
            input.mouse_dx += m.dx;
            input.mouse_dy += m.dy;
        }
    }
    headless_set_input(input);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Elapsed time of every frame: the demo's, or start + frame x step.
std::vector<std::int32_t> frame_times(const Options& o) {
    std::vector<std::int32_t> times;
    for (int frame = 0; frame < o.frames; ++frame) {
        times.push_back(o.demo.frames.empty()
                            ? static_cast<std::int32_t>(o.start + frame * o.step)
                            : o.demo.frames[static_cast<std::size_t>(frame)].elapsed);
    }
    return times;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Replayed frames ask the demo for their input; the headless input is not read.
void begin_frame(const Options& o, int frame) {
    if (o.demo.frames.empty()) {
        set_frame_input(o, frame);
    } else {
        input_begin_frame(&o.demo.frames[static_cast<std::size_t>(frame)].input);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!o.out.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.out, ec);
        if (ec) {
            std::fprintf(stderr, "shot: cannot create %s: %s\n", o.out.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    render_set_scene_scale(o.scale);
    std::string error;
    if (!shot_open(&error)) {
        std::fprintf(stderr, "shot: %s\n", error.c_str());
        shot_close();
        return 1;
    }
    if (o.fly) shot_fly_camera(o.pose[0], o.pose[1], o.pose[2], o.pose[3], o.pose[4]);
    if (o.score >= 0) shot_set_score(o.score);
    if (o.weapon >= 0.0f) shot_set_weapon(o.weapon);
    for (std::size_t i = 0; i < o.enemies.size(); ++i) {
        shot_set_enemy(static_cast<int>(i), o.enemies[i].x, o.enemies[i].y, o.enemies[i].z, 1.0f);
    }
    if (!o.demo.frames.empty()) input_set_mode(InputMode::replay);

    const std::vector<std::int32_t> times = frame_times(o);
    std::vector<int> repeats(times.size(), 0);
    ShotVideo video{};
    int video_frames = 0;
    if (!o.video.empty()) {
        repeats = shot_video_repeats(times, o.fps);
        for (int r : repeats) video_frames += r;
        if (!shot_video_open(
                &video,
                shot_video_command(o.video, RENDER_WIDTH, RENDER_HEIGHT, o.fps, o.video_width),
                &error)) {
            std::fprintf(stderr, "shot: %s\n", error.c_str());
            shot_close();
            return 1;
        }
    }
    const bool show_progress = !o.video.empty() && isatty(STDERR_FILENO) == 1;

    std::vector<double> scene_ms;
    std::vector<double> post_ms;
    std::vector<double> scene_cpu_ms;
    std::vector<double> post_cpu_ms;
    ShotImage image;
    int status = 0;
    int drawn = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < o.frames; ++frame) {
        begin_frame(o, frame);
        const bool save =
            o.save_all || std::find(o.save.begin(), o.save.end(), frame) != o.save.end();
        const int repeat = repeats[static_cast<std::size_t>(frame)];
        const bool draw = save || o.time || repeat > 0;
        ShotTiming timing{0, 0, 0, 0};
        shot_frame(times[static_cast<std::size_t>(frame)], draw, o.time ? &timing : nullptr);
        if (o.time) {
            std::printf("frame %4d  scene %8.2f ms (cpu %8.2f)  post %7.2f ms (cpu %7.2f)\n", frame,
                        timing.scene_ms, timing.scene_cpu_ms, timing.post_ms, timing.post_cpu_ms);
            if (frame >= o.warmup) {
                scene_ms.push_back(timing.scene_ms);
                post_ms.push_back(timing.post_ms);
                scene_cpu_ms.push_back(timing.scene_cpu_ms);
                post_cpu_ms.push_back(timing.post_cpu_ms);
            }
        }
        if (save || repeat > 0) shot_read(&image);
        drawn += draw;
        if (save) {
            char name[64];
            std::snprintf(name, sizeof name, "_%04d.png", frame);
            const std::string path = o.out + "/" + o.prefix + name;
            if (shot_write_png(path, image)) {
                std::printf("%s\n", path.c_str());
            } else {
                std::fprintf(stderr, "shot: cannot write %s\n", path.c_str());
                status = 1;
            }
        }
        for (int r = 0; r < repeat; ++r) shot_video_write(&video, image);
        std::fflush(stdout);
        shot_present();
        if (show_progress && draw) {
            shot_progress(frame + 1, o.frames, seconds_since(start) / drawn);
        }
    }
    if (show_progress) std::fputc('\n', stderr);
    if (o.time && !scene_ms.empty()) {
        std::printf("median over %zu frames: scene %.2f ms (cpu %.2f), post %.2f ms (cpu %.2f)\n",
                    scene_ms.size(), median(scene_ms), median(scene_cpu_ms), median(post_ms),
                    median(post_cpu_ms));
    }
    if (!o.video.empty()) {
        if (shot_video_close(&video, &error)) {
            std::printf(
                "%s: %d video frames at %d a second from %d game frames (%d drawn, %.2f s "
                "each)\n",
                o.video.c_str(), video_frames, o.fps, o.frames, drawn,
                drawn ? seconds_since(start) / drawn : 0.0);
        } else {
            std::fprintf(stderr, "shot: %s: %s\n", o.video.c_str(), error.c_str());
            status = 1;
        }
    }
    if (!o.demo.frames.empty()) {
        const std::uint64_t hash = world_hash();
        if (hash == o.demo.final_hash) {
            std::printf("the final state matches the recording (%016llx)\n",
                        static_cast<unsigned long long>(hash));
        } else {
            std::fprintf(stderr,
                         "shot: the final state differs from the recording (%016llx, the demo "
                         "expects %016llx)\n",
                         static_cast<unsigned long long>(hash),
                         static_cast<unsigned long long>(o.demo.final_hash));
            status = 1;
        }
    }
    shot_close();
    return status;
}
