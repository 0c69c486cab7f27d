// View direction and free-flight moves of the one ViewCamera (angles in
// radians, rates scaled by its timeScale, i.e. by the frame time).
#pragma once

#include "game/vector.h"

// Largest |pitch|: just under a quarter turn, so the view never flips.
constexpr float PITCH_LIMIT = 1.570795f;

// Clamps pitch into [-PITCH_LIMIT, PITCH_LIMIT], stores it back, and returns
// the unit view direction.
Vec3 camera_direction();

// angle += amount x 0.01 x timeScale; yaw never wraps, pitch is clamped only by
// camera_direction.
void camera_turn_yaw(float amount);
void camera_turn_pitch(float amount);

// Free-flight moves of the camera position, each scaled by speed x timeScale.
void camera_move_forward(float amount);
void camera_strafe(float amount);
void camera_move_up(float amount);
