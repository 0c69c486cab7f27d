// The game's command line. With no argument the game starts as it always has:
// a window, music, no demo.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct ShellOptions {
    bool fullscreen = false;      // start on the whole screen (F11 toggles in the game)
    bool mute = false;            // no music and no sound device at all
    float scale = 1.0f;           // scene image size as a share of 1080 x 720, 0.25 ... 1
    std::string record;           // demo file to write, empty for none
    std::string replay;           // demo file to play back, empty for none
    bool scale_auto = false;      // --scale auto: the scale follows the frame rate
    bool scale_given = false;     // --scale was on the command line (it beats the settings file)
    int fps = 0;                  // frame rate --scale auto holds; 0: the display's refresh rate
    bool write_settings = false;  // write the default settings file and exit
    bool verbose = false;         // also show the sound system's own messages
    Vsync vsync = Vsync::driver;  // --vsync; driver when not given (the settings file's then)
};

enum class OptionsAction : std::uint8_t {
    run,         // start the game with the parsed options
    exit_ok,     // help or version asked for: print text on stdout, exit 0
    exit_usage,  // bad command line: print text on stderr, exit 2
};

// The one-line synopsis printed under a command-line error.
extern const char* const kUsageLine;

// The vertical sync named "on", "off" or "adaptive" (--vsync and the settings
// file); false for any other text.
bool options_vsync_from_name(const std::string& name, Vsync* vsync);

// Parses argv[1 ... argc-1]. For exit_ok and exit_usage, *text holds what to
// print (for a bad command line: the reason, the usage line and a hint).
OptionsAction options_parse(int argc, const char* const* argv, ShellOptions* options,
                            std::string* text);
