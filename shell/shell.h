// The game's outer frame, written once over platform.h for every backend:
// start-up, the main loop and teardown.
#pragma once

#include "shell/options.h"
#include "shell/settings.h"

// Title of the game window.
inline constexpr const char* kWindowTitle = "vaulted";

// Runs the whole game: opens the window, builds the renderer, loops until the
// user quits (or a signal asks it to end), tears down. A start-up failure is
// shown in a message box with caption "error". The result is the process exit
// code: 0, except for a demo that cannot be read, written or replayed to the
// same end (session.h); a lost display ends the process elsewhere, with
// PLATFORM_EXIT_DISPLAY_LOST.
// The demo and the music's presence come from options; look, volume, keys,
// full screen and scale from settings, into which shell_main has already
// put the command line's overrides.
int shell_run(const ShellOptions& options = {}, const Settings& settings = Settings());

// Parses the command line (help, version and usage errors are printed and
// end here with 0 or 2), writes the settings file when asked, reads it
// (problems on stderr), then runs the game: the whole of main on every backend.
int shell_main(int argc, const char* const* argv);
