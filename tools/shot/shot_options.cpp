/*
 * Turns the command line into ShotOptions in two stages. CLI11 fills plain numbers directly and
 * keeps the structured options as text in OptionTexts. The readers here then parse that text, each
 * returning an empty string on success or else the reason. shot_parse_options registers the three
 * option groups, parses, reads --save and the script options, and hands over to settle_options,
 * which applies the defaults that depend on other options and the checks across options. A --demo
 * is opened for replay during the parse, before any window, and its frame count replaces --frames;
 * each int-returning function gives -1 to go on, or else an exit status.
 */
#include "tools/shot/shot_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "tools/cli/tool_cli.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_video.h"

namespace {

// Printed with every command-line error and in the help footer.
constexpr char kUsage[] = "usage: shot --out DIR [--frames N] [--save all|none|I,J,...] [options]";
// The other ways to run it, shown in the help.
constexpr char kMoreUses[] =
    "       shot --walk --out DIR\n"
    "       shot --demo FILE [--out DIR --save ...] [--video OUT.mp4|OUT.gif]\n"
    "       shot --bench [--only NAME,...] [--out DIR]\n";
// The number of enemy slots shot_set_enemy fills, 0 to 7.
constexpr int kMaxEnemies = 8;
// Keeps whole numbers inside int's range, so read_int's cast from long never truncates.
constexpr double kMaxWhole = 1e9;  // bound of every whole-number option

// The option values CLI11 keeps as text, turned into ShotOptions after the parse.
struct OptionTexts {
    // Repeatable options collect one string per use, and --save and --only items may each hold a
    // comma list.
    std::vector<std::string> save, enemies, keys, mice, only;
    std::string fly;
    // -1 means --weapon was not given; CLI11 limits a given value to 0 or 1.
    int weapon = -1;
    bool walk = false;
};

// Each reader returns an empty string when the text is good, otherwise why not.
std::string read_int(const std::string& text, const char* what, int* value) {
    char* end = nullptr;
    // errno is cleared so that an ERANGE seen below belongs to this strtol call.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Rejects empty text, trailing characters as in '12x', long overflow, and values beyond plus
    // or minus 1e9.
    if (text.empty() || *end != '\0' || errno || v < -kMaxWhole || v > kMaxWhole) {
        return std::string("bad ") + what + ": '" + text + "'";
    }
    *value = static_cast<int>(v);
    return {};
}

// count finite numbers separated by commas.
std::string read_floats(const std::string& text, std::size_t count, const char* what,
                        std::vector<float>* values) {
    // Built up front because every failure below reports the whole text.
    const std::string bad = std::string("bad ") + what + ": '" + text + "'";
    values->clear();
    const char* p = text.c_str();
    while (true) {
        char* end = nullptr;
        // Each pass reads one number and then must find either the end of the text or a comma.
        const float v = std::strtof(p, &end);
        // end == p catches an empty item such as the middle of '1,,2'. strtof accepts inf and nan,
        // so finiteness is checked separately.
        if (end == p || !std::isfinite(v)) return bad;
        values->push_back(v);
        if (*end == '\0') break;
        if (*end != ',') return bad;
        // Steps past the comma; a trailing comma leaves an empty item, which then fails.
        p = end + 1;
    }
    // Example: '1,2' given to --fly parses cleanly, then fails for needing 5 numbers.
    if (values->size() != count)
        return std::string(what) + " needs " + std::to_string(count) + " numbers";
    return {};
}

// "A-B" or "A" into a frame range.
std::string read_range(const std::string& text, int* from, int* to) {
    // With no dash, find gives npos and substr takes the whole text, so '7' gives 7 to 7 and '3-9'
    // gives 3 to 9.
    const auto dash = text.find('-');
    std::string error = read_int(text.substr(0, dash), "frame range", from);
    if (error.empty()) {
        *to = *from;
        if (dash != std::string::npos) error = read_int(text.substr(dash + 1), "frame range", to);
    }
    // '-5' splits at its leading dash into an empty start and fails read_int; '9-3' fails here.
    if (error.empty() && (*from < 0 || *to < *from)) error = "bad frame range '" + text + "'";
    return error;
}

// Names match exactly and case-sensitively; 'fire' stands for the left mouse button.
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
    // Text before the first '@' is the key and text after it is the range, so 'w@0-20' holds W in
    // frames 0 to 20.
    const auto at = text.find('@');
    if (at == std::string::npos) return "--key needs NAME@A-B, not '" + text + "'";
    std::string error = read_key(text.substr(0, at), &span->key);
    if (error.empty()) error = read_range(text.substr(at + 1), &span->from, &span->to);
    return error;
}

std::string read_mouse_span(const std::string& text, ShotMouseSpan* span) {
    const auto at = text.find('@');
    if (at == std::string::npos) return "--mouse needs DX,DY@A-B, not '" + text + "'";
    std::vector<float> d;
    // Exactly two numbers must come before the '@'.
    std::string error = read_floats(text.substr(0, at), 2, "--mouse", &d);
    if (!error.empty()) return error;
    // The cast truncates toward zero: '2.7,-1.5' gives dx 2 and dy -1.
    span->dx = static_cast<int>(d[0]);
    span->dy = static_cast<int>(d[1]);
    return read_range(text.substr(at + 1), &span->from, &span->to);
}

// Keeps empty items: 'a,,b' gives a, an empty item and b, and an empty text gives one empty item.
std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    // The <= lets a trailing comma yield its empty last item, which the readers then reject.
    while (pos <= text.size()) {
        const auto comma = text.find(',', pos);
        items.push_back(text.substr(pos, comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return items;
}

// --save all, none or frame numbers (repeatable, adding up).
std::string read_save(const std::vector<std::string>& texts, ShotOptions* o) {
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
std::string read_script(const OptionTexts& t, ShotOptions* o) {
    if (!t.fly.empty()) {
        std::vector<float> v;
        std::string error = read_floats(t.fly, 5, "--fly", &v);
        if (!error.empty()) return error;
        // The five numbers go into pose in order: x, y, z, yaw, pitch.
        std::copy(v.begin(), v.end(), o->pose);
        o->fly = true;
    }
    if (t.weapon >= 0) o->weapon = static_cast<float>(t.weapon);
    // The count is checked before any enemy is parsed, so a ninth enemy fails at once.
    if (t.enemies.size() > kMaxEnemies) return "at most 8 enemies";
    for (const std::string& text : t.enemies) {
        std::vector<float> v;
        std::string error = read_floats(text, 3, "--enemy", &v);
        if (!error.empty()) return error;
        // Enemies keep command-line order, which set_scene turns into slot numbers.
        o->enemies.push_back({v[0], v[1], v[2]});
    }
    // Spans are kept as given; overlapping spans are allowed and are resolved per frame by the
    // runner.
    for (const std::string& text : t.keys) {
        ShotKeySpan span{};
        std::string error = read_key_span(text, &span);
        if (!error.empty()) return error;
        o->keys.push_back(span);
    }
    for (const std::string& text : t.mice) {
        ShotMouseSpan span{};
        std::string error = read_mouse_span(text, &span);
        if (!error.empty()) return error;
        o->mice.push_back(span);
    }
    return {};
}

// The walk ./play shows without a display.
void walk_script(ShotOptions* o) {
    // Replaces any --frames, --step, --save numbers and --key spans that were given, and leaves
    // the save flags alone.
    o->frames = SHOT_WALK_FRAMES;
    o->step = SHOT_WALK_STEP_MS;
    o->save = {10, 50, 75, 99};
    o->keys.assign(std::begin(shotWalkKeys), std::end(shotWalkKeys));
}

std::string check_video(const std::string& path) {
    // Asks shot_video_command for a tiny 2 x 2 command; an empty command means the file's
    // extension is not one it writes.
    return shot_video_command(path, 2, 2, 1, 0).empty() ? "writes a .mp4 or a .gif file" : "";
}

std::string check_prefix(const std::string& text) {
    // The prefix is joined into DIR/<prefix>_NNNN.png, so an empty prefix or a slash is refused.
    return text.empty() || text.find('/') != std::string::npos ? "is a plain file name part" : "";
}

std::string check_situations(const std::string& text) {
    for (const std::string& name : split_commas(text)) {
        // The first unknown name in the comma list is the one reported.
        if (!shot_find_situation(name.c_str())) return "unknown situation '" + name + "'";
    }
    return {};
}

void add_run_options(CLI::App& app, ShotOptions* o, OptionTexts* t) {
    // Options bound straight to ShotOptions get CLI11's conversion and these range checks at parse
    // time; --save goes to text for read_save.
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
    // A flag: giving it sets time, and it takes no value.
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

void add_script_options(CLI::App& app, ShotOptions* o, OptionTexts* t) {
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
    // Only recorded here; settle_options expands it through walk_script.
    app.add_flag("--walk", t->walk,
                 "the scripted walk: spawn view, turn toward the pool, switch to the laser "
                 "and fire");
}

void add_replay_options(CLI::App& app, ShotOptions* o, OptionTexts* t) {
    app.add_option("--demo", o->demo,
                   "replay a demo recorded by vaulted --record (its frames, times and input; no "
                   "other input, pose or timing options)")
        ->type_name("FILE");
    // check_video rejects an extension at parse time, before any window or ffmpeg run.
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
    // Every comma-separated name is checked at parse time; shot_parse_options splits them
    // afterwards.
    app.add_option("--only", t->only, "--bench only these situations")
        ->type_name("NAME,...")
        ->check(CLI::Validator(check_situations, "", "names"));
}

// The demo sets the frames, their times and the input: it is opened for
// replay now, before any window. Returns -1, or the status of a demo that
// cannot be read (the reason printed).
int open_demo(ShotOptions* o) {
    Session* session = shot_session();
    // Reading the file during the parse gives a bad demo its status before the window opens.
    const SessionReport report = session_replay_file(session, o->demo);
    if (report.status != 0) {
        session_print(*session, report);
        return report.status;
    }
    // The replay's recorded times set the frame count, replacing the default or any --frames
    // value.
    o->frames = static_cast<int>(session_replay_times(*session).size());
    return -1;
}

// Defaults that hang on other options, and the checks across options.
// Returns -1 to go on, otherwise the exit status (the reason printed).
int settle_options(const CLI::App& app, bool scripted, const OptionTexts& t, ShotOptions* o) {
    // Whether --save was typed is judged from the text, because walk_script or the defaults may
    // fill o->save.
    const bool save_given = !t.save.empty();
    // Applied first, so the defaults and --save checks below see the walk's frames and save list.
    if (t.walk) walk_script(o);
    if (o->bench) {
        if (t.walk || o->fly || o->time || !o->demo.empty() || !o->video.empty() ||
            !o->keys.empty() || !o->mice.empty() || !o->enemies.empty()) {
            return tool_cli_fail(app, kUsage,
                                 "--bench draws its own situations: no --walk, --time, --demo, "
                                 "--video or pose options");
        }
        // count tells an explicit --frames apart from the default, so --bench --frames 1 stays 1.
        if (app.count("--frames") == 0) o->frames = 3;
        // warmup -1 means not given: 1 for the bench, 2 for a frame run.
        if (o->warmup < 0) o->warmup = 1;
        return -1;
    }
    if (o->warmup < 0) o->warmup = 2;
    if (!o->demo.empty()) {
        // scripted is true when any pose, input or timing option was given, even at its default
        // value.
        if (scripted) {
            return tool_cli_fail(
                app, kUsage,
                "--demo replays recorded frames: no pose, input or timing options with it");
        }
        // Opened only once the checks have passed, and before the --save checks below, which need
        // the demo's frame count.
        if (const int status = open_demo(o); status >= 0) return status;
    }
    // With --video and no --save, no PNG is written.
    if (!o->video.empty() && !save_given) o->save_none = true;
    // none wins over any frame numbers given alongside it.
    if (o->save_none) o->save.clear();
    // Example: --frames 100 with no --save saves frame 99.
    if (!o->save_all && !o->save_none && o->save.empty()) o->save.push_back(o->frames - 1);
    for (int f : o->save) {
        // Example: --frames 10 --save 10 fails, because the frames run 0 to 9.
        if (f < 0 || f >= o->frames) {
            return tool_cli_fail(app, kUsage, "--save frame " + std::to_string(f) + " not run");
        }
    }
    // --out is needed only when some picture would be written.
    if (o->out.empty() && (o->save_all || !o->save.empty())) {
        return tool_cli_fail(app, kUsage, "--out DIR is needed");
    }
    return -1;
}

}  // namespace

int shot_parse_options(int argc, char** argv, ShotOptions* o) {
    CLI::App app{
        "shot: runs the game frame and renderer in a real window on scripted input and a "
        "virtual clock, and writes the chosen frames as DIR/<prefix>_NNNN.png, printing each "
        "path.",
        "shot"};
    OptionTexts t;
    add_run_options(app, o, &t);
    add_script_options(app, o, &t);
    add_replay_options(app, o, &t);
    // The footer lists the exit statuses that main and the runners return.
    app.footer(std::string(kUsage) + "\n" + kMoreUses +
               "Exit status: 0 done, 1 a file could not be read or written, the window or the "
               "video\nfailed, or a replay ended in another state than recorded, 2 a bad "
               "command line or\na malformed demo.");
    const int status = tool_cli_parse(app, kUsage, argc, argv);
    // A status of 0 or more ends the run now.
    if (status >= 0) return status;
    // read_save runs first, and the first error from either reader is reported with the usage
    // line.
    std::string error = read_save(t.save, o);
    if (error.empty()) error = read_script(t, o);
    if (!error.empty()) return tool_cli_fail(app, kUsage, error);
    for (const std::string& text : t.only) {
        // Each --only use may hold a comma list, so the names are flattened into one list.
        for (const std::string& name : split_commas(text)) o->only.push_back(name);
    }
    // --frames, --step and --start count as scripted too, because a demo brings its own frames and
    // times.
    bool scripted = t.walk;
    for (const char* name : {"--frames", "--step", "--start", "--fly", "--score", "--weapon",
                             "--enemy", "--key", "--mouse"}) {
        scripted = scripted || app.count(name) > 0;
    }
    return settle_options(app, scripted, t, o);
}
