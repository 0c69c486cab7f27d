// Games played through the shell's own loop and the real game frame, with a
// fake window whose event pump scripts the player's input on the headless
// backend (keys, mouse, focus changes, a controller, uneven frame times) and
// a fake renderer that records the state after each frame. The demo tests,
// and the demo files the shot and page tests replay, come from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/options.h"
#include "shell/settings.h"

// How a scripted game is played.
struct ScriptedLook {
    const char* name;        // a short name, the file name demo_record gives its demo
    float look_sensitivity;  // the player's settings
    bool invert_look;
    bool pad;  // a controller sweeps its sticks, trigger and buttons
};

// The table the demo tests record and replay everywhere: the look at its
// defaults, sensitivity 2.5 with inverted look, sensitivity 0.5, and a
// controller (whose sticks feel the look settings too).
extern const ScriptedLook SCRIPTED_LOOKS[4];
constexpr int SCRIPTED_LOOK_COUNT = 4;

// What one run of the shell saw.
struct ScriptedRun {
    int status = 0;  // shell_run's
    bool window_opened = false;
    std::vector<std::int32_t> elapsed;  // per frame, as the game saw it
    std::vector<std::uint64_t> states;  // world_hash() after each frame
};

// Plays `frames` frames from the script `seed` with the look, as shell_run
// with these options (a recording or none) does.
ScriptedRun scripted_game_play(const ShellOptions& options, const ScriptedLook& look,
                               std::uint32_t seed, int frames);

// Runs the shell on options (a replay, normally) with the player's settings
// while the live input is the script `seed` with a controller moving (seed
// 0: no live input at all); a replay must see none of it. quit_at_pump 0:
// only the replay's end stops the loop.
ScriptedRun scripted_game_run(const ShellOptions& options, const Settings& settings,
                              std::uint32_t seed, int quit_at_pump = 0);
