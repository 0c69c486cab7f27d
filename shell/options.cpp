/*
 * Parses the command line with CLI11 into ShellOptions. Flags bind straight to their fields, while
 * --scale and --vsync are read into strings, checked by the validators here, and turned into
 * fields only after a successful parse. Help and version requests give their text with exit_ok,
 * and any parse error gives a message with the usage line and exit_usage; otherwise the action is
 * run. --record and --replay cannot be given together, and each must name a file.
 */
#include "shell/options.h"

#include <CLI/CLI.hpp>
#include <cmath>

#include "version/version.h"

// Shown after the message of any parse error, followed by a pointer to --help.
const char* const kUsageLine =
    "usage: vaulted [--fullscreen] [--mute] [--scale F|auto] [--fps N] [--vsync on|off|adaptive]\n"
    "               [--record FILE | --replay FILE]\n"
    "       vaulted --write-settings";

namespace {

constexpr float MIN_SCALE = 0.25f;
constexpr float MAX_SCALE = 1.0f;

// CLI11's own range check lets NaN through; this one does not.
std::string check_scale(const std::string& text) {
    // auto passes as it is; options_parse tests for it again after parsing to set scale_auto.
    if (text == "auto") return {};
    float value = 0.0f;
    // isfinite refuses NaN and infinity. Outside 0.25 to 1, such as 1.5, or text that is not a
    // number, such as fast, gets the message.
    if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < MIN_SCALE ||
        value > MAX_SCALE) {
        // CLI11 takes any non-empty text a validator returns as the error shown to the user.
        return "takes auto or a number from 0.25 to 1, not '" + text + "'";
    }
    return {};
}

std::string check_vsync(const std::string& text) {
    // The looked-up value is thrown away here; only whether the name is known matters.
    Vsync vsync = Vsync::driver;
    return options_vsync_from_name(text, &vsync) ? ""
                                                 : "takes on, off or adaptive, not '" + text + "'";
}

std::string check_file_name(const std::string& text) {
    // An empty argument, as in --record '', fails here instead of reaching the demo code.
    return text.empty() ? "needs a file name" : "";
}

}  // namespace

// Exact, case-sensitive match, so On is refused; on failure *vsync is left as it was.
bool options_vsync_from_name(const std::string& name, Vsync* vsync) {
    const struct {
        const char* name;
        Vsync vsync;
    } names[] = {{"on", Vsync::on}, {"off", Vsync::off}, {"adaptive", Vsync::adaptive}};
    for (const auto& n : names) {
        if (name == n.name) {
            *vsync = n.vsync;
            return true;
        }
    }
    return false;
}

// text is written only for the two exit actions; on run it is left untouched.
OptionsAction options_parse(int argc, const char* const* argv, ShellOptions* options,
                            std::string* text) {
    CLI::App app{"vaulted: a small first-person shooter drawn by two fragment shaders.", "vaulted"};
    app.set_version_flag("--version", std::string("vaulted ") + version_text(),
                         "Print the version and exit");
    app.add_flag("--fullscreen", options->fullscreen,
                 "start on the whole screen (F11 switches in the game)");
    app.add_flag("--mute", options->mute, "no music; the sound device is not opened");
    // Kept as text so that auto and numbers share one option; a number is converted only after the
    // parse succeeds.
    std::string scale;
    CLI::Option* scale_option =
        app.add_option("--scale", scale,
                       "draw the scene at F x 1080 by F x 720 pixels (0.25 to 1, default 1) and "
                       "stretch it over the window: faster on slow graphics; auto changes F as "
                       "the game runs to keep the frame rate")
            ->type_name("F|auto")
            ->check(CLI::Validator(check_scale, "", "scale"));
    // CLI::Range is inclusive: 1 and 1000 are both accepted.
    app.add_option("--fps", options->fps,
                   "the frame rate --scale auto keeps (default: the display's refresh rate)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000));
    std::string vsync;
    app.add_option("--vsync", vsync,
                   "vertical sync: on waits for the display's refresh, off never waits, adaptive "
                   "waits unless a frame is late (on where the driver lacks it); default: the "
                   "graphics driver's choice")
        ->type_name("on|off|adaptive")
        ->check(CLI::Validator(check_vsync, "", "vsync"));
    app.add_flag("--write-settings", options->write_settings,
                 "write the settings file with its defaults and comments (never over an "
                 "existing one), print where, and exit");
    CLI::Option* record =
        app.add_option("--record", options->record, "write every frame's input to a demo file")
            ->type_name("FILE")
            ->check(CLI::Validator(check_file_name, "", "file"));
    app.add_option("--replay", options->replay,
                   "play a demo file back (Escape stops it) and check its final state")
        ->type_name("FILE")
        ->check(CLI::Validator(check_file_name, "", "file"))
        ->excludes(record);
    app.add_flag("--verbose", options->verbose,
                 "also show the sound system's own messages (as VAULTED_DEBUG_AUDIO=1 does)");
    app.footer(
        "Keys: W S A D walk, mouse and arrows look, Space jump, Ctrl crouch, Shift fly fast,\n"
        "left button fire, 1 and 2 pick the gun, F7 fly mode, C back to the start, F11 full\n"
        "screen, Escape quits. A controller: left stick walks, right stick looks, right\n"
        "trigger fires.\n"
        "Settings (look, music volume, keys, scale, vsync) come from settings.toml in the user's\n"
        "configuration folder; --write-settings makes one to edit.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *text = app.help();
        return OptionsAction::exit_ok;
    } catch (const CLI::CallForVersion& v) {
        *text = std::string(v.what()) + "\n";
        return OptionsAction::exit_ok;
    } catch (const CLI::ParseError& e) {
        *text = std::string("vaulted: ") + e.what() + "\n" + kUsageLine +
                "\nTry 'vaulted --help' for more.\n";
        return OptionsAction::exit_usage;
    }
    // The validator already accepted the name, so this lookup succeeds; without --vsync the field
    // keeps the caller's value.
    if (!vsync.empty()) options_vsync_from_name(vsync, &options->vsync);
    // count tells whether --scale appeared at all; when it did not, scale_given, scale_auto and
    // scale keep the caller's values.
    if (scale_option->count() > 0) {
        options->scale_given = true;
        options->scale_auto = scale == "auto";
        // The validator already accepted this text as a finite number from 0.25 to 1.
        if (!options->scale_auto) CLI::detail::lexical_cast(scale, options->scale);
    }
    return OptionsAction::run;
}
