#include "tests/render/gl/overlay_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tests/render/gl/gl_frame.h"
#include "tools/shot/shot_capture.h"

namespace {

constexpr int kW = 1080;

}  // namespace

// Highlight colour (0.3, 1.0, 0.15) in 8 bits, allowing either rounding.
bool is_highlight(const ShotImage& image, int x, int y) {
    const std::uint8_t* p = shot_pixel(image, x, y);
    return std::abs(p[0] - 77) <= 1 && p[1] >= 254 && std::abs(p[2] - 38) <= 1;
}

// Close to the far wall, which is plain grey: nothing in the scene there is
// green, so every highlight and letter pixel is the overlay's own.
ShotImage wall_frame(int score, std::int32_t elapsed) {
    gl_frame_fresh_world();
    gl_frame_fly(0.0f, 3.0f, 28.0f, 1.570795f, 0.0f);
    shot_set_score(score);
    return gl_frame_draw(elapsed);
}

// Column of the middle of the lit half of bar segment k, and of the unlit
// half before it: v.x = 0.04 k + 0.03 and 0.04 k + 0.01, pixel centres at x + 0.5.
int segment_lit_x(int k) {
    return static_cast<int>(std::floor((0.04 * k + 0.03) * kW));
}
int segment_gap_x(int k) {
    return static_cast<int>(std::floor((0.04 * k + 0.01) * kW));
}

// Bar region v.y > 0.97: rows 698 and up (from the bottom).

void expect_bar(const ShotImage& image, int score) {
    int lit = 0;
    for (int k = 0; k < 25; ++k) {
        const bool expected = k < score;
        lit += is_highlight(image, segment_lit_x(k), kBarRow);
        EXPECT_EQ(is_highlight(image, segment_lit_x(k), kBarRow), expected)
            << "score " << score << " segment " << k << " "
            << gl_frame_describe(image, segment_lit_x(k), kBarRow);
        EXPECT_FALSE(is_highlight(image, segment_gap_x(k), kBarRow))
            << "score " << score << " gap before segment " << k;
        EXPECT_FALSE(is_highlight(image, segment_lit_x(k), kBelowBarRow))
            << "score " << score << " below the bar at segment " << k;
    }
    EXPECT_EQ(lit, std::min(score, 25)) << "lit segments at score " << score;
}

// Ring: |distance(pixel centre, (540, 360)) - 6| < 1. Pixels clearly inside
// the band are highlight, pixels clearly outside it (distance 3 or 9 and
// everything else within 10) are not.
void expect_ring(const ShotImage& image) {
    int inside = 0;
    for (int y = 348; y <= 372; ++y) {
        for (int x = 528; x <= 552; ++x) {
            const double d = std::hypot(x + 0.5 - 540.0, y + 0.5 - 360.0);
            if (std::abs(d - 6.0) < 0.9) {
                ++inside;
                EXPECT_TRUE(is_highlight(image, x, y)) << gl_frame_describe(image, x, y);
            } else if (std::abs(d - 6.0) > 1.1 && d < 10.0) {
                EXPECT_FALSE(is_highlight(image, x, y)) << gl_frame_describe(image, x, y);
            }
        }
    }
    EXPECT_GT(inside, 30);
    for (const auto& [x, y] : {std::pair{543, 360}, {537, 360}, {549, 360}, {540, 369}}) {
        EXPECT_FALSE(is_highlight(image, x, y)) << "distance 3 or 9: " << x << "," << y;
    }
    EXPECT_TRUE(is_highlight(image, 546, 360));
    EXPECT_TRUE(is_highlight(image, 540, 365));
}
