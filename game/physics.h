// Moves the 16 bodies through the static arena: gravity, continuous collision
// of each sphere against collisionSDF, slide or rebound, ground test and
// friction; for walkers also the jump pads and the horizontal speed limit.
#pragma once

// Longest simulated step in seconds; longer frames are simulated as this.
constexpr float PHYSICS_MAX_STEP = 0.03f;

// Advances all bodies, in index order, by dt seconds (capped).
void physics_step(float dt);
