// How the player's look responds: the mouse (and stick) sensitivity and the
// inverted vertical look. The defaults are the game's own response.
#pragma once

// The sensitivities a player may choose.
constexpr float CONTROLS_MIN_SENSITIVITY = 0.1f;
constexpr float CONTROLS_MAX_SENSITIVITY = 10.0f;

struct GameControls {
    float look_sensitivity = 1.0f;  // factor on the turn per pixel of mouse motion
    bool invert_look = false;       // mouse and stick up look down
};

void game_set_controls(const GameControls& controls);
const GameControls& game_controls();
