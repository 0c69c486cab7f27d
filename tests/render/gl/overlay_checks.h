// Checks of the post pass's crosshair ring and kill bar on whole frames of
// the real game, with the expected pixels worked out from the overlay
// geometry by hand (shared by the overlay and scene-scale tests).
#pragma once

#include <cstdint>

#include "tools/shot/shot_image.h"

// Highlight colour (0.3, 1.0, 0.15) in 8 bits, allowing either rounding.
bool is_highlight(const ShotImage& image, int x, int y);

// Close to the far wall, which is plain grey: nothing in the scene there is
// green, so every highlight and letter pixel is the overlay's own.
ShotImage wall_frame(int score, std::int32_t elapsed);

// Bar region v.y > 0.97: rows 698 and up (from the bottom).
constexpr int kBarRow = 710;
constexpr int kBelowBarRow = 690;

// Column of the middle of the lit half of bar segment k, and of the unlit
// half before it.
int segment_lit_x(int k);
int segment_gap_x(int k);

// The bar shows min(score, 25) lit segments and nothing below it.
void expect_bar(const ShotImage& image, int score);

// The ring of radius 6 around pixel (540, 360) from the lower left.
void expect_ring(const ShotImage& image);
