/*
 * Holds the single process-wide look settings; setting replaces them whole.
 */
#include "game/controls.h"

namespace {

GameControls g_controls;

}  // namespace

void game_set_controls(const GameControls& controls) {
    g_controls = controls;
}

const GameControls& game_controls() {
    return g_controls;
}
