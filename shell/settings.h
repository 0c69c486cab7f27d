// The player's settings file (TOML): look sensitivity and inversion, music
// volume, full screen, scene scale, vertical sync and the keys of the game's
// actions. A
// missing file gives the defaults, which are the game as it always played; a
// bad entry is reported on its own line and gets its default.
#pragma once

#include <string>

#include "music/problem.h"
#include "platform/platform.h"
#include "shell/options.h"

struct Settings {
    float look_sensitivity = 1.0f;  // factor on the turn rate, 0.1 ... 10
    bool invert_look = false;
    float music_volume = 1.0f;  // factor on the stream's gain, 0 (silent) ... 1
    bool fullscreen = false;
    bool scale_auto = false;      // scale follows the frame rate (then scale is the start)
    float scale = 1.0f;           // scene image share of 1080 x 720, 0.25 ... 1
    Vsync vsync = Vsync::driver;  // vertical sync; driver: no request, the driver decides
    int keys[static_cast<int>(Key::Count)];  // code per action (platform/key_codes.h)

    Settings();
};

// The file's place: $XDG_CONFIG_HOME/vaulted/settings.toml (else
// ~/.config/vaulted/settings.toml), %APPDATA%\vaulted\settings.toml on
// Windows. Empty when neither variable is set.
std::string settings_default_path();

// The action's name in the file's [keys] table ("forward", "fire", ...).
const char* settings_action_name(Key key);

// Reads settings from TOML text; path names the file in messages. Each
// problem adds one line to *messages, "path:line: key: what is wrong; using
// the default", and leaves that key at its default.
void settings_parse(const std::string& text, const std::string& path, Settings* out,
                    std::string* messages);

// Reads the file at path: a missing file is the defaults without a message;
// an unreadable one the defaults with one.
void settings_read(const std::string& path, Settings* out, std::string* messages);

// The commented file of the defaults.
std::string settings_default_text();

// Writes settings_default_text to path, making its folder. Never replaces an
// existing file. Returns false with a write problem otherwise.
bool settings_write_defaults(const std::string& path, Problem* problem);

// The command line's full screen, scale and vertical sync over the file's.
void settings_apply_options(const ShellOptions& options, Settings* settings);
