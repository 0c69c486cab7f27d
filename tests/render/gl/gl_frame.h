// Frames of the real game and renderer for the pixel tests: one window per
// test process, a fresh world before each capture, pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/shot/shot_image.h"

// Opens the window and builds the renderer once per process.
::testing::AssertionResult gl_frame_open();

// The world as intro_init leaves it, with an optional detached camera.
void gl_frame_fresh_world();
void gl_frame_fly(float x, float y, float z, float yaw, float pitch);

// Runs one game frame at elapsed ms; with draw, renders and reads it back.
void gl_frame_run(std::int32_t elapsed);
ShotImage gl_frame_draw(std::int32_t elapsed);

// 8-bit value of a colour component the shaders compute as a float.
int gl_frame_byte(float value);

// "R,G,B" of pixel (x, y) from the lower left, for failure messages.
std::string gl_frame_describe(const ShotImage& image, int x, int y);
