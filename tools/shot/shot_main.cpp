// shot: runs the game with scripted input and a virtual clock in a real
// window and writes chosen frames as PNG; optionally times both passes.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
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
#include "tools/cli/tool_cli.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_situations.h"
#include "tools/shot/shot_video.h"

namespace {

constexpr char kUsage[] = "usage: shot --out DIR [--frames N] [--save all|none|I,J,...] [options]";
// The other ways to run it, shown in the help.
constexpr char kMoreUses[] =
    "       shot --walk --out DIR\n"
    "       shot --demo FILE [--out DIR --save ...] [--video OUT.mp4|OUT.gif]\n"
    "       shot --bench [--only NAME,...] [--out DIR]\n";
constexpr int kMaxEnemies = 8;
constexpr double kMaxWhole = 1e9;  // bound of every whole-number option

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
    std::vector<ShotKeySpan> keys;
    std::vector<MouseSpan> mice;
    bool time = false;
    int warmup = -1;  // -1: the default of the mode
    std::string demo_path;
    Demo demo;
    std::string video;
    int fps = 30;
    int video_width = 0;
    float scale = 1.0f;
    bool bench = false;
    std::vector<std::string> only;
};

// The option values CLI11 keeps as text, turned into Options after the parse.
struct OptionTexts {
    std::vector<std::string> save, enemies, keys, mice, only;
    std::string fly;
    int weapon = -1;
    bool walk = false;
};

// Each reader returns an empty string when the text is good, otherwise why not.
std::string read_int(const std::string& text, const char* what, int* value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno || v < -kMaxWhole || v > kMaxWhole) {
        return std::string("bad ") + what + ": '" + text + "'";
    }
    *value = static_cast<int>(v);
    return {};
}

// count finite numbers separated by commas.
std::string read_floats(const std::string& text, std::size_t count, const char* what,
                        std::vector<float>* values) {
    const std::string bad = std::string("bad ") + what + ": '" + text + "'";
    values->clear();
    const char* p = text.c_str();
    while (true) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p || !std::isfinite(v)) return bad;
        values->push_back(v);
        if (*end == '\0') break;
        if (*end != ',') return bad;
        p = end + 1;
    }
    if (values->size() != count)
        return std::string(what) + " needs " + std::to_string(count) + " numbers";
    return {};
}

// "A-B" or "A" into a frame range.
std::string read_range(const std::string& text, int* from, int* to) {
    const auto dash = text.find('-');
    std::string error = read_int(text.substr(0, dash), "frame range", from);
    if (error.empty()) {
        *to = *from;
        if (dash != std::string::npos) error = read_int(text.substr(dash + 1), "frame range", to);
    }
    if (error.empty() && (*from < 0 || *to < *from)) error = "bad frame range '" + text + "'";
    return error;
}

std::string read_key(const std::string& name, Key* key) {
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
        if (name == entry.name) {
            *key = entry.key;
            return {};
        }
    }
    return "unknown key '" + name + "'";
}

std::string read_key_span(const std::string& text, ShotKeySpan* span) {
    const auto at = text.find('@');
    if (at == std::string::npos) return "--key needs NAME@A-B, not '" + text + "'";
    std::string error = read_key(text.substr(0, at), &span->key);
    if (error.empty()) error = read_range(text.substr(at + 1), &span->from, &span->to);
    return error;
}

std::string read_mouse_span(const std::string& text, MouseSpan* span) {
    const auto at = text.find('@');
    if (at == std::string::npos) return "--mouse needs DX,DY@A-B, not '" + text + "'";
    std::vector<float> d;
    std::string error = read_floats(text.substr(0, at), 2, "--mouse", &d);
    if (!error.empty()) return error;
    span->dx = static_cast<int>(d[0]);
    span->dy = static_cast<int>(d[1]);
    return read_range(text.substr(at + 1), &span->from, &span->to);
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto comma = text.find(',', pos);
        items.push_back(text.substr(pos, comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return items;
}

// --save all, none or frame numbers (repeatable, adding up).
std::string read_save(const std::vector<std::string>& texts, Options* o) {
    for (const std::string& text : texts) {
        if (text == "all") {
            o->save_all = true;
        } else if (text == "none") {
            o->save_none = true;
        } else {
            for (const std::string& item : split_commas(text)) {
                int frame = 0;
                std::string error = read_int(item, "frame number", &frame);
                if (!error.empty()) return error;
                o->save.push_back(frame);
            }
        }
    }
    return {};
}

// The pose, state and input options.
std::string read_script(const OptionTexts& t, Options* o) {
    if (!t.fly.empty()) {
        std::vector<float> v;
        std::string error = read_floats(t.fly, 5, "--fly", &v);
        if (!error.empty()) return error;
        std::copy(v.begin(), v.end(), o->pose);
        o->fly = true;
    }
    if (t.weapon >= 0) o->weapon = static_cast<float>(t.weapon);
    if (t.enemies.size() > kMaxEnemies) return "at most 8 enemies";
    for (const std::string& text : t.enemies) {
        std::vector<float> v;
        std::string error = read_floats(text, 3, "--enemy", &v);
        if (!error.empty()) return error;
        o->enemies.push_back({v[0], v[1], v[2]});
    }
    for (const std::string& text : t.keys) {
        ShotKeySpan span{};
        std::string error = read_key_span(text, &span);
        if (!error.empty()) return error;
        o->keys.push_back(span);
    }
    for (const std::string& text : t.mice) {
        MouseSpan span{};
        std::string error = read_mouse_span(text, &span);
        if (!error.empty()) return error;
        o->mice.push_back(span);
    }
    return {};
}

// The walk ./play shows without a display.
void walk_script(Options* o) {
    o->frames = SHOT_WALK_FRAMES;
    o->step = SHOT_WALK_STEP_MS;
    o->save = {10, 50, 75, 99};
    o->keys.assign(std::begin(shotWalkKeys), std::end(shotWalkKeys));
}

std::string check_video(const std::string& path) {
    return shot_video_command(path, 2, 2, 1, 0).empty() ? "writes a .mp4 or a .gif file" : "";
}

std::string check_prefix(const std::string& text) {
    return text.empty() || text.find('/') != std::string::npos ? "is a plain file name part" : "";
}

std::string check_situations(const std::string& text) {
    for (const std::string& name : split_commas(text)) {
        if (!shot_find_situation(name.c_str())) return "unknown situation '" + name + "'";
    }
    return {};
}

void add_run_options(CLI::App& app, Options* o, OptionTexts* t) {
    app.add_option("--out", o->out, "the folder the pictures go to (made if missing)")
        ->type_name("DIR");
    app.add_option("--frames", o->frames,
                   "game frames to run (default 1; with --bench the timed draws, default 3)")
        ->type_name("N")
        ->check(tool_cli_number(1, kMaxWhole, "a whole number of frames, at least 1"));
    app.add_option("--save", t->save,
                   "the frames to write: all, none or frame numbers (default: the last; with "
                   "--video none)")
        ->type_name("all|none|I,J,...");
    app.add_option("--step", o->step, "virtual milliseconds per frame (default 17)")
        ->type_name("MS")
        ->check(tool_cli_number(0, kMaxWhole, "a whole number of milliseconds, 0 or more"));
    app.add_option("--start", o->start, "elapsed time of the first frame (default 0)")
        ->type_name("MS")
        ->check(tool_cli_number(-kMaxWhole, kMaxWhole, "a whole number of milliseconds"));
    app.add_option("--prefix", o->prefix, "file name prefix (default frame)")
        ->type_name("NAME")
        ->check(CLI::Validator(check_prefix, "", "name"));
    app.add_flag("--time", o->time,
                 "draw every frame; print scene and post pass ms per frame (wall clock, and "
                 "processor time of all threads) and their medians after --warmup frames");
    app.add_option("--warmup", o->warmup,
                   "frames left out of the medians (default 2; with --bench draws, default 1)")
        ->type_name("N")
        ->check(tool_cli_number(0, kMaxWhole, "a whole number, 0 or more"));
    app.add_option("--scale", o->scale,
                   "scene image at F x 1080 by F x 720 (0.25 to 1), as vaulted --scale")
        ->type_name("F")
        ->check(tool_cli_number(0.25, 1, "a number from 0.25 to 1"));
}

void add_script_options(CLI::App& app, Options* o, OptionTexts* t) {
    app.add_option("--fly", t->fly, "detached camera (yaw 1.5708 looks along +z)")
        ->type_name("X,Y,Z,YAW,PITCH");
    app.add_option("--score", o->score, "kill count (bar; 25 shows W, I, N)")
        ->type_name("N")
        ->check(tool_cli_number(0, kMaxWhole, "a whole number, 0 or more"));
    app.add_option("--weapon", t->weapon, "laser gun (0) or ball gun (1), ready to fire")
        ->type_name("0|1")
        ->check(tool_cli_number(0, 1, "0 or 1"));
    app.add_option("--enemy", t->enemies, "an alive enemy (repeat for up to 8)")
        ->type_name("X,Y,Z");
    app.add_option("--key", t->keys,
                   "hold a key in frames A..B (repeatable); names: w s a d c 1 2 f7 shift ctrl "
                   "space left right up down fire")
        ->type_name("NAME@A-B");
    app.add_option("--mouse", t->mice,
                   "mouse motion in pixels per frame in frames A..B (repeatable)")
        ->type_name("DX,DY@A-B");
    app.add_flag("--walk", t->walk,
                 "the scripted walk: spawn view, turn toward the pool, switch to the laser "
                 "and fire");
}

void add_replay_options(CLI::App& app, Options* o, OptionTexts* t) {
    app.add_option("--demo", o->demo_path,
                   "replay a demo recorded by vaulted --record (its frames, times and input; no "
                   "other input, pose or timing options)")
        ->type_name("FILE");
    app.add_option("--video", o->video,
                   "also write the run as a video through ffmpeg, .mp4 or .gif, at the run's "
                   "own timing (frames saved: none unless --save says so)")
        ->type_name("OUT")
        ->check(CLI::Validator(check_video, "", "file"));
    app.add_option("--fps", o->fps, "video frames a second, 1 to 240 (default 30)")
        ->type_name("N")
        ->check(tool_cli_number(1, 240, "a whole number from 1 to 240"));
    app.add_option("--video-width", o->video_width,
                   "scale the video to W pixels wide, 16 to 4096 (default 1080)")
        ->type_name("W")
        ->check(tool_cli_number(16, 4096, "a whole number of pixels from 16 to 4096"));
    app.add_flag("--bench", o->bench,
                 "for each named situation, time both passes of the straight reference shaders "
                 "and of the product shaders, alternating, --frames times each after --warmup "
                 "draws each; print medians of the processor and wall time, their ratios and "
                 "how far the two pictures differ; with --out also write both");
    app.add_option("--only", t->only, "--bench only these situations")
        ->type_name("NAME,...")
        ->check(CLI::Validator(check_situations, "", "names"));
}

// The demo sets the frames, their times and the input. Returns -1, or the
// status of a demo that cannot be read.
int load_demo(Options* o) {
    std::string error;
    if (const int status = demo_read_file(o->demo_path, &o->demo, &error)) {
        std::fprintf(stderr, "shot: %s\n", error.c_str());
        return status;
    }
    o->frames = static_cast<int>(o->demo.frames.size());
    return -1;
}

// Defaults that hang on other options, and the checks across options.
// Returns -1 to go on, otherwise the exit status (the reason printed).
int settle_options(const CLI::App& app, bool scripted, const OptionTexts& t, Options* o) {
    const bool save_given = !t.save.empty();
    if (t.walk) walk_script(o);
    if (o->bench) {
        if (t.walk || o->fly || o->time || !o->demo_path.empty() || !o->video.empty() ||
            !o->keys.empty() || !o->mice.empty() || !o->enemies.empty()) {
            return tool_cli_fail(app, kUsage,
                                 "--bench draws its own situations: no --walk, --time, --demo, "
                                 "--video or pose options");
        }
        if (app.count("--frames") == 0) o->frames = 3;
        if (o->warmup < 0) o->warmup = 1;
        return -1;
    }
    if (o->warmup < 0) o->warmup = 2;
    if (!o->demo_path.empty()) {
        if (scripted) {
            return tool_cli_fail(
                app, kUsage,
                "--demo replays recorded frames: no pose, input or timing options with it");
        }
        if (const int status = load_demo(o); status >= 0) return status;
    }
    if (!o->video.empty() && !save_given) o->save_none = true;
    if (o->save_none) o->save.clear();
    if (!o->save_all && !o->save_none && o->save.empty()) o->save.push_back(o->frames - 1);
    for (int f : o->save) {
        if (f < 0 || f >= o->frames) {
            return tool_cli_fail(app, kUsage, "--save frame " + std::to_string(f) + " not run");
        }
    }
    if (o->out.empty() && (o->save_all || !o->save.empty())) {
        return tool_cli_fail(app, kUsage, "--out DIR is needed");
    }
    return -1;
}

// The command line; -1 to go on, otherwise the exit status (help: 0, a bad
// command line: 2, a demo that cannot be read: 1 or 2).
int parse_options(int argc, char** argv, Options* o) {
    CLI::App app{
        "shot: runs the game frame and renderer in a real window on scripted input and a "
        "virtual clock, and writes the chosen frames as DIR/<prefix>_NNNN.png, printing each "
        "path.",
        "shot"};
    OptionTexts t;
    add_run_options(app, o, &t);
    add_script_options(app, o, &t);
    add_replay_options(app, o, &t);
    app.footer(std::string(kUsage) + "\n" + kMoreUses +
               "Exit status: 0 done, 1 a file could not be read or written, the window or the "
               "video\nfailed, or a replay ended in another state than recorded, 2 a bad "
               "command line or\na malformed demo.");
    const int status = tool_cli_parse(app, kUsage, argc, argv);
    if (status >= 0) return status;
    std::string error = read_save(t.save, o);
    if (error.empty()) error = read_script(t, o);
    if (!error.empty()) return tool_cli_fail(app, kUsage, error);
    for (const std::string& text : t.only) {
        for (const std::string& name : split_commas(text)) o->only.push_back(name);
    }
    bool scripted = t.walk;
    for (const char* name : {"--frames", "--step", "--start", "--fly", "--score", "--weapon",
                             "--enemy", "--key", "--mouse"}) {
        scripted = scripted || app.count(name) > 0;
    }
    return settle_options(app, scripted, t, o);
}

void set_frame_input(const Options& o, int frame) {
    shot_keys_for_frame(o.keys.data(), static_cast<int>(o.keys.size()), frame);
    HeadlessInput input = headless_input();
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

// Medians of one shader set's passes in one situation.
struct PassTimes {
    double scene_cpu, post_cpu, scene_wall, post_wall;
    double scene_gpu, post_gpu;  // negative: no timer queries
};

struct BenchRow {
    const char* name;
    float scale;
    PassTimes straight, product;
    ShotDiff diff;
};

PassTimes medians(const std::vector<ShotTiming>& runs) {
    std::vector<double> sc, pc, sw, pw, sg, pg;
    for (const ShotTiming& t : runs) {
        sc.push_back(t.scene_cpu_ms);
        pc.push_back(t.post_cpu_ms);
        sw.push_back(t.scene_ms);
        pw.push_back(t.post_ms);
        sg.push_back(t.scene_gpu_ms);
        pg.push_back(t.post_gpu_ms);
    }
    return {median(sc), median(pc), median(sw), median(pw), median(sg), median(pg)};
}

bool draw_and_read(bool straight, std::int32_t elapsed, ShotImage* image, std::string* error) {
    if (!shot_use_straight_shaders(straight, error)) return false;
    shot_draw(elapsed, nullptr);
    shot_read(image);
    shot_present();
    return true;
}

bool write_picture(const Options& o, const char* name, const char* suffix, const ShotImage& image) {
    const std::string path = o.out + "/" + name + suffix + ".png";
    if (!shot_write_png(path, image)) {
        std::fprintf(stderr, "shot: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// The scene scale a situation is drawn at: its own, or --scale for the
// full-size ones.
float bench_scale(const Options& o, const ShotSituation& s) {
    return s.scale == 1.0f ? o.scale : s.scale;
}

// Both shader sets in one situation: the pictures, then the timed draws,
// straight and product alternating so that load on the machine hits both alike.
bool bench_situation(const Options& o, const ShotSituation& s, BenchRow* row, std::string* error) {
    render_set_scene_scale(bench_scale(o, s));
    const std::int32_t elapsed = s.prepare();
    ShotImage straight_image, product_image;
    if (!draw_and_read(true, elapsed, &straight_image, error) ||
        !draw_and_read(false, elapsed, &product_image, error)) {
        return false;
    }
    row->name = s.name;
    row->scale = bench_scale(o, s);
    row->diff = shot_compare(product_image, straight_image, 5);
    if (!o.out.empty() && (!write_picture(o, s.name, "_straight", straight_image) ||
                           !write_picture(o, s.name, "", product_image))) {
        return false;
    }
    std::vector<ShotTiming> straight_runs, product_runs;
    for (int i = 0; i < o.warmup + o.frames; ++i) {
        for (const bool straight : {true, false}) {
            if (!shot_use_straight_shaders(straight, error)) return false;
            ShotTiming t{0, 0, 0, 0, -1, -1};
            shot_draw(elapsed, &t);
            shot_present();
            if (i >= o.warmup) (straight ? straight_runs : product_runs).push_back(t);
        }
    }
    row->straight = medians(straight_runs);
    row->product = medians(product_runs);
    return true;
}

void print_bench_header() {
    std::printf("%-15s %5s %29s   %25s %7s   %21s   %21s   %17s   %s\n", "", "", "scene cpu ms",
                "post cpu ms", "post", "scene wall ms", "scene gpu ms", "post gpu ms",
                "pixels > 5/255");
    std::printf("%-15s %5s %9s %9s %9s   %7s %7s %7s %7s   %10s %10s   %10s %10s   %8s %8s   %s\n",
                "situation", "scale", "straight", "product", "ratio", "straight", "product",
                "ratio", "share", "straight", "product", "straight", "product", "straight",
                "product", "(worst)");
}

// A GPU time, or "-" when the driver has no timer queries.
std::string gpu_text(double ms, int width) {
    char text[32];
    if (ms < 0.0) {
        std::snprintf(text, sizeof text, "%*s", width, "-");
    } else {
        std::snprintf(text, sizeof text, "%*.1f", width, ms);
    }
    return text;
}

void print_bench_row(const BenchRow& r) {
    std::printf(
        "%-15s %5.2f %9.1f %9.1f %8.2fx   %7.1f %7.1f %6.2fx %6.1f%%   %10.1f %10.1f   %s %s   %s "
        "%s   %ld (%d at %d,%d)\n",
        r.name, r.scale, r.straight.scene_cpu, r.product.scene_cpu,
        r.straight.scene_cpu / r.product.scene_cpu, r.straight.post_cpu, r.product.post_cpu,
        r.straight.post_cpu / r.product.post_cpu,
        100.0 * r.product.post_cpu / (r.product.scene_cpu + r.product.post_cpu),
        r.straight.scene_wall, r.product.scene_wall, gpu_text(r.straight.scene_gpu, 10).c_str(),
        gpu_text(r.product.scene_gpu, 10).c_str(), gpu_text(r.straight.post_gpu, 8).c_str(),
        gpu_text(r.product.post_gpu, 8).c_str(), r.diff.pixels_over, r.diff.max_channel_diff,
        r.diff.worst_x, r.diff.worst_y);
    std::fflush(stdout);
}

int run_bench(const Options& o) {
    std::printf(
        "median of %d timed draws per shader set after %d warm-up draws, 1080 x 720; post share: "
        "of the product's frame\n",
        o.frames, o.warmup);
    print_bench_header();
    std::vector<double> scene_ratios, post_ratios;
    for (int i = 0; i < shotSituationCount; ++i) {
        const ShotSituation& s = shotSituations[i];
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), s.name) == o.only.end()) {
            continue;
        }
        BenchRow row{};
        std::string error;
        if (!bench_situation(o, s, &row, &error)) {
            std::fprintf(stderr, "shot: %s\n",
                         error.empty() ? "cannot write a picture" : error.c_str());
            return 1;
        }
        print_bench_row(row);
        scene_ratios.push_back(row.straight.scene_cpu / row.product.scene_cpu);
        post_ratios.push_back(row.straight.post_cpu / row.product.post_cpu);
    }
    std::printf(
        "median ratio over %zu situations: scene %.2fx (lowest %.2fx), post %.2fx (lowest %.2fx)\n",
        scene_ratios.size(), median(scene_ratios),
        *std::min_element(scene_ratios.begin(), scene_ratios.end()), median(post_ratios),
        *std::min_element(post_ratios.begin(), post_ratios.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse_options(argc, argv, &o); status >= 0) return status;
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
    if (o.bench) {
        const int status = run_bench(o);
        shot_close();
        return status;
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
        ShotTiming timing{0, 0, 0, 0, -1, -1};
        shot_frame(times[static_cast<std::size_t>(frame)], draw, o.time ? &timing : nullptr);
        if (o.time) {
            std::printf(
                "frame %4d  scene %8.2f ms (cpu %8.2f, gpu %8.2f)  post %7.2f ms (cpu %7.2f, "
                "gpu %7.2f)\n",
                frame, timing.scene_ms, timing.scene_cpu_ms, timing.scene_gpu_ms, timing.post_ms,
                timing.post_cpu_ms, timing.post_gpu_ms);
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
