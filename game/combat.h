// Weapons, enemies and shots: the combat rules the frame calls at fixed steps.
// All rates are per frame.
#pragma once

#include <cstdint>

#include "game/input.h"
#include "game/vector.h"

// Keys 1 and 2 of the frame's input choose the ball gun and the laser gun; a
// change sets the switch delay. With both keys down the ball gun wins.
void weapon_select(const FrameInput& input);

// Fires the selected weapon if it is ready (called while the button is down).
// aimDistance is how far the aim march from the eye went.
void weapon_fire(Vec3 eye, Vec3 view, float aimDistance);

// One frame of laser damage on every enemy near the line of sight (in front of
// or behind the eye, through walls). Returns the kills.
int laser_hit(Vec3 view, Vec3 eye);

// Gives each free enemy slot the chance p of appearing at a random grid point.
void enemies_spawn(float p);

// Advances appearing and dying enemies; alive ones fire at the eye.
void enemies_update(Vec3 eye);

struct ShotHits {
    int hits;   // enemy shots that reached the eye
    int kills;  // enemies killed by the player's shots
};

// Player shots against enemies, enemy shots against the eye.
ShotHits shots_hit(Vec3 eye);

// Removes every enemy (they are free again after the next update).
void enemies_reset();

// The spawn generator: 0 ... 32767 from a linear congruential state that
// starts at 1 and is never reseeded.
int next_random();
