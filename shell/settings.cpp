/*
 * Reads the player's TOML settings into a Settings that starts at its defaults, writes the
 * commented default file, and lays the command line over the result. settings_read loads at most
 * about 1 MiB and hands the text to settings_parse, which passes each top-level key to a Reader
 * method. Each Reader method either stores a valid value or appends one "path:line: name: what;
 * fallback" line and leaves the field unchanged, so a bad entry never stops the others.
 * kActionNames maps each Key index to its name in [keys], both when reading the file and when
 * writing the defaults.
 */
#include "shell/settings.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "game/controls.h"
#include "platform/fs_path.h"
#include "platform/key_codes.h"
#include "platform/utf8_path.h"

namespace {

// The scene scale range; the scale message repeats these bounds as text.
constexpr float kMinScale = 0.25f, kMaxScale = 1.0f;
// Far more than any settings file needs; a bigger file is not one.
constexpr long kMaxFileBytes = 1 << 20;

// Index i names Key i, so the order must follow the Key enum; the static_assert below checks only
// the count, not the order.
constexpr const char* kActionNames[] = {
    "fly",  "forward", "back", "left",      "right",      "start",   "ball_gun",  "laser_gun",
    "fast", "crouch",  "jump", "turn_left", "turn_right", "look_up", "look_down", "fire",
};
static_assert(sizeof kActionNames / sizeof kActionNames[0] == static_cast<int>(Key::Count));

// The word a message uses for a value of the wrong type; integers and floats are both "a number",
// and the default case covers the remaining TOML types.
const char* type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "true or false";
        default:
            return "a date or time";
    }
}

// %g keeps the text short: 0.25 prints as 0.25, 1 as 1 and 10 as 10.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Collects one message per problem, each naming file, line and key.
struct Reader {
    // Held by reference, so a Reader must not outlive the path string passed to settings_parse.
    const std::string& path;
    std::string* messages;

    // The line is the key's own line in the file, for example "settings.toml:3: music_volume: must
    // be a number from 0 to 1, not 2; using the default 1".
    void problem(const toml::key& key, const std::string& name, const std::string& what,
                 const std::string& fallback) {
        *messages += path + ":" + std::to_string(key.source().begin.line) + ": " + name + ": " +
                     what + "; " + fallback + "\n";
    }

    void bad_default(const toml::key& key, const std::string& name, const std::string& what,
                     const std::string& default_text) {
        problem(key, name, what, "using the default " + default_text);
    }

    // A number within [lo, hi]; integers count as numbers.
    void number(const toml::key& key, const toml::node& node, const std::string& name, float lo,
                float hi, float* out) {
        const std::string range = "a number from " + number_text(lo) + " to " + number_text(hi);
        // value<double> also converts TOML integers, so 1 and 1.0 are both accepted; is_number
        // keeps other types out.
        const std::optional<double> value = node.value<double>();
        if (!node.is_number() || !value) {
            bad_default(key, name, "must be " + range + ", not " + type_name(node),
                        number_text(*out));
        } else if (!std::isfinite(*value) || *value < lo || *value > hi) {
            bad_default(key, name, "must be " + range + ", not " + number_text(*value),
                        number_text(*out));
        } else {
            *out = static_cast<float>(*value);
        }
    }

    // Only a TOML boolean is accepted; the string "true" is reported as a string.
    void boolean(const toml::key& key, const toml::node& node, const std::string& name, bool* out) {
        if (const auto* b = node.as_boolean()) {
            *out = b->get();
        } else {
            bad_default(key, name, std::string("must be true or false, not ") + type_name(node),
                        *out ? "true" : "false");
        }
    }

    void scale(const toml::key& key, const toml::node& node, Settings* out) {
        if (const auto* s = node.as_string()) {
            // "auto" sets scale_auto but leaves scale unchanged, so scale remains the starting
            // value; any other string is reported.
            if (s->get() == "auto") {
                out->scale_auto = true;
            } else {
                bad_default(key, "scale",
                            "must be \"auto\" or a number from 0.25 to 1, not \"" + s->get() + "\"",
                            "1");
            }
            return;
        }
        // Numbers go through the 0.25 to 1 range check; a valid number sets scale but leaves
        // scale_auto as it is.
        number(key, node, "scale", kMinScale, kMaxScale, &out->scale);
    }

    void vsync(const toml::key& key, const toml::node& node, Settings* out) {
        const auto* s = node.as_string();
        // Only a string naming one of the three modes is accepted; otherwise the message quotes
        // the bad text or names the type.
        if (s && options_vsync_from_name(s->get(), &out->vsync)) return;
        const std::string what = s ? "\"" + s->get() + "\"" : type_name(node);
        problem(key, "vsync", "must be \"on\", \"off\" or \"adaptive\", not " + what,
                "leaving it to the graphics driver");
    }

    void keys(const toml::key& key, const toml::node& node, Settings* out) {
        const toml::table* table = node.as_table();
        // A [keys] that is not a table leaves every key at its current code.
        if (!table) {
            problem(key, "keys", std::string("must be a table of actions, not ") + type_name(node),
                    "using the default keys");
            return;
        }
        for (auto&& [action, value] : *table) {
            const std::string name = "keys." + std::string(action.str());
            int index = -1;
            for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
                // A linear scan over the action names; no match leaves index at -1.
                if (action.str() == kActionNames[i]) index = i;
            }
            if (index < 0) {
                problem(action, name, "no such action", "ignored");
                // An unknown action is reported and skipped, and the entries after it are still
                // read.
                continue;
            }
            char default_name[16] = "?";
            // The current code's name, taken first so the message can show what stays in place.
            key_code_name(out->keys[index], default_name);
            const toml::value<std::string>* text = value.as_string();
            // A key name the table does not know gives code 0, which is treated as no such key.
            const int code = text ? key_code_from_name(text->get().c_str()) : 0;
            if (!text) {
                bad_default(action, name,
                            std::string("must be a key name, not ") + type_name(value),
                            default_name);
            } else if (code == 0) {
                bad_default(action, name, "no key is called \"" + text->get() + "\"", default_name);
            } else {
                out->keys[index] = code;
            }
        }
    }
};

}  // namespace

Settings::Settings() {
    // Every action starts at its default code, so a file with no [keys] keeps them all.
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) keys[i] = KEY_DEFAULT_CODES[i];
}

const char* settings_action_name(Key key) {
    // Out-of-range keys get an empty name instead of reading past the table.
    return key < Key::Count ? kActionNames[static_cast<int>(key)] : "";
}

std::string settings_default_path() {
#ifdef _WIN32
    const std::string appdata = utf8_path_env("APPDATA");
    // An unset or empty APPDATA gives an empty path.
    if (!appdata.empty()) return appdata + "\\vaulted\\settings.toml";
    return {};
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/vaulted/settings.toml";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home) return std::string(home) + "/.config/vaulted/settings.toml";
    return {};
#endif
}

void settings_parse(const std::string& text, const std::string& path, Settings* out,
                    std::string* messages) {
    toml::table root;
    try {
        // A syntax error rejects the whole file with one message, leaving *out untouched.
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        *messages += path + ":" + std::to_string(e.source().begin.line) + ": " +
                     std::string(e.description()) + "; using the default settings\n";
        return;
    }
    Reader r{path, messages};
    // Keys are handled one at a time, so each bad key costs only itself.
    for (auto&& [key, node] : root) {
        const std::string name(key.str());
        if (name == "mouse_sensitivity") {
            r.number(key, node, name, CONTROLS_MIN_SENSITIVITY, CONTROLS_MAX_SENSITIVITY,
                     &out->look_sensitivity);
        } else if (name == "invert_look") {
            r.boolean(key, node, name, &out->invert_look);
        } else if (name == "music_volume") {
            r.number(key, node, name, 0.0f, 1.0f, &out->music_volume);
        } else if (name == "fullscreen") {
            r.boolean(key, node, name, &out->fullscreen);
        } else if (name == "scale") {
            r.scale(key, node, out);
        } else if (name == "vsync") {
            r.vsync(key, node, out);
        } else if (name == "keys") {
            r.keys(key, node, out);
        } else {
            r.problem(key, name, "no such setting", "ignored");
        }
    }
}

void settings_read(const std::string& path, Settings* out, std::string* messages) {
    std::FILE* file = utf8_path_open(path, "rb");
    if (!file) {
        // A missing file means the defaults and needs no message; any other failure to open is
        // reported.
        if (errno != ENOENT) {
            *messages +=
                path + ": cannot read: " + std::strerror(errno) + "; using the default settings\n";
        }
        return;
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        // Reading stops once the text passes the limit, at most one buffer beyond it: a 2 MiB file
        // stops after 1 MiB plus 4096 bytes, and the size check below then rejects it.
        if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) break;
    }
    // errno is saved before fclose can change it.
    const int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error) {
        *messages +=
            path + ": cannot read: " + std::strerror(read_error) + "; using the default settings\n";
        return;
    }
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) {
        *messages += path + ": cannot read: larger than 1 MiB, not a settings file; using the " +
                     "default settings\n";
        return;
    }
    settings_parse(text, path, out, messages);
}

std::string settings_default_text() {
    // Only the keys come from a default Settings; every other value below is literal text, so a
    // changed default in Settings must be edited here as well.
    const Settings d;
    std::ostringstream s;
    s << "# vaulted settings. A line left out, or one the game cannot use, gets its\n"
         "# default; the command line overrides the file.\n\n"
         "# Turn per unit of mouse or stick motion, as a factor (0.1 to 10).\n"
         "mouse_sensitivity = 1.0\n\n"
         "# true: moving the mouse or the right stick up looks down.\n"
         "invert_look = false\n\n"
         "# Music loudness as a factor (0 silent to 1, the game's level).\n"
         "music_volume = 1.0\n\n"
         "# Start on the whole screen (F11 switches in the game).\n"
         "fullscreen = false\n\n"
         "# Scene image size as a share of 1080 x 720 (0.25 to 1), or \"auto\" to\n"
         "# keep the display's frame rate by changing it as the game runs.\n"
         "scale = 1.0\n\n"
         "# Vertical sync: \"on\" waits for the display's refresh, \"off\" never waits,\n"
         "# \"adaptive\" waits unless a frame is late (\"on\" where the driver lacks it).\n"
         "# Left out, as here, the graphics driver decides.\n"
         "# vsync = \"on\"\n\n"
         "# Keys of the game's actions: a letter, a digit, F1 to F12, Space, Shift,\n"
         "# Ctrl, Alt, Tab, Enter, Backspace, Left, Right, Up, Down, MouseLeft,\n"
         "# MouseRight or MouseMiddle.\n"
         "[keys]\n";
    // One line per action, in Key order, naming its default key.
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        char name[16] = "";
        key_code_name(d.keys[i], name);
        s << kActionNames[i] << " = \"" << name << "\"\n";
    }
    return s.str();
}

bool settings_write_defaults(const std::string& path, Problem* problem) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs_path_from_utf8(path);
    // symlink_status counts even a dangling symlink as an existing file, so it is never written
    // through.
    if (fs::exists(fs::symlink_status(file, ec))) {
        return problem_set(problem, ProblemKind::kWrite,
                           path + " exists already; it is left as it is", path);
    }
    if (file.has_parent_path()) {
        // A folder that already exists is not an error.
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            const std::string folder = fs_path_to_utf8(file.parent_path());
            return problem_set(problem, ProblemKind::kWrite,
                               "cannot create " + folder + ": " + ec.message(), folder);
        }
    }
    // "x": fails if the file appeared meanwhile, so nothing is ever replaced.
    std::FILE* out = utf8_path_open(path, "wbx");
    if (!out) {
        return problem_set(problem, ProblemKind::kWrite,
                           "cannot create " + path + ": " + std::strerror(errno), path);
    }
    const std::string text = settings_default_text();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // A short write or a failed close removes the partial file, so no half-written settings file
    // remains.
    if (std::fclose(out) != 0 || !written) {
        problem_set(problem, ProblemKind::kWrite,
                    "cannot write " + path + ": " + std::strerror(errno), path);
        utf8_path_remove(path);
        return false;
    }
    return true;
}

void settings_apply_options(const ShellOptions& options, Settings* settings) {
    // The command line only turns full screen on; without the flag the file's value stands.
    if (options.fullscreen) settings->fullscreen = true;
    if (options.vsync != Vsync::driver) settings->vsync = options.vsync;
    // --scale sets both fields; with auto, the file's scale stays as the starting value.
    if (options.scale_given) {
        settings->scale_auto = options.scale_auto;
        if (!options.scale_auto) settings->scale = options.scale;
    }
}
