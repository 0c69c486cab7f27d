// The per-frame entry of the game and its initial world.
#pragma once

#include <cstdint>

#include "game/input.h"

// Start values of the shader mirrors and the initial world: bodies 1 ... 3 and
// the player body, the eight enemy records, the first view along +z. The
// renderer's intro_init calls it as its last step.
void game_init();

// One game frame without the draw, elapsed being the milliseconds since the
// main loop began and input the player's input for it (the frame reads no
// other): music loop, frame time, fly toggle, physics, input and camera,
// enemies, shots, pickups, spawns, weapons, energy and score.
void game_frame(std::int32_t elapsed, const FrameInput& input);

// game_frame, then the draw hook with the same elapsed time.
void intro_frame(std::int32_t elapsed, const FrameInput& input);
