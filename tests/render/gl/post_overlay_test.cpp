// The post pass's overlays on real frames: crosshair ring, kill bar, and the
// pulsing W, I, N. Expected pixels come from the overlay geometry worked out
// by hand below, not from captured output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/world.h"
#include "tests/render/gl/gl_frame.h"
#include "tools/shot/shot_capture.h"

namespace {

constexpr int kW = 1080;
constexpr int kH = 720;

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
constexpr int kBarRow = 710;
constexpr int kBelowBarRow = 690;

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

// A letter rectangle, lower and upper corner in the letter's own coordinates.
struct Rect {
    double x0, y0, x1, y1;
};

// Window pixel of a point a in a letter's coordinates. With u = (1, 1) - v the
// letters see a = u - (0.1, 0) (W), u (I) and u + (0.1, 0) (N), so
// v = (1 - (a.x - shift), 1 - a.y) with shift -0.1, 0, 0.1.
std::pair<int, int> letter_pixel(double shift, double ax, double ay) {
    const double vx = 1.0 - (ax - shift);
    const double vy = 1.0 - ay;
    return {static_cast<int>(std::floor(vx * kW)), static_cast<int>(std::floor(vy * kH))};
}

struct LetterPoint {
    const char* what;
    double shift, ax, ay;
};

// Centres of the rectangles (the N's diagonal at two points on it), and
// points between strokes that belong to no rectangle.
const LetterPoint kLit[] = {
    {"W crossbar", -0.1, 0.50, 0.525},
    {"W left stroke", -0.1, 0.475, 0.495},
    {"W middle stroke", -0.1, 0.50, 0.505},
    {"W right stroke", -0.1, 0.525, 0.495},
    {"I stem", 0.0, 0.50, 0.50},
    {"I lower bar", 0.0, 0.485, 0.475},
    {"I upper bar", 0.0, 0.515, 0.525},
    {"N left stem", 0.1, 0.485, 0.50},
    {"N right stem", 0.1, 0.515, 0.50},
    {"N diagonal above", 0.1, 0.495, 0.51},
    {"N diagonal below", 0.1, 0.505, 0.49},
};
const LetterPoint kUnlit[] = {
    {"W between left and middle", -0.1, 0.4875, 0.49},
    {"W between middle and right", -0.1, 0.5125, 0.49},
    {"I beside the stem", 0.0, 0.488, 0.50},
    {"N off the diagonal", 0.1, 0.505, 0.51},
    {"N off the diagonal", 0.1, 0.495, 0.49},
    {"between I and N", 0.0, 0.44, 0.50},
    {"between W and I", 0.0, 0.56, 0.50},
};

TEST(PostOverlay, RingBarAndPulsingLetters) {
    ASSERT_TRUE(gl_frame_open());

    const ShotImage none = wall_frame(0, 500);
    expect_ring(none);
    expect_bar(none, 0);

    const ShotImage short_bar = wall_frame(24, 500);
    expect_bar(short_bar, 24);

    // Pulse sin(5 t) / 2 + 0.5: full at t = pi / 10 s, nothing at 3 pi / 10 s.
    const ShotImage full = wall_frame(25, 314);
    const ShotImage dark = wall_frame(25, 942);
    expect_bar(full, 25);
    for (const LetterPoint& p : kLit) {
        const auto [x, y] = letter_pixel(p.shift, p.ax, p.ay);
        // Adds (0.2, 1.0, 0.2) at full pulse; nothing at its trough.
        EXPECT_GE(shot_pixel(full, x, y)[1], 254) << p.what << " " << gl_frame_describe(full, x, y);
        EXPECT_GE(shot_pixel(full, x, y)[0], 51) << p.what;
        EXPECT_LE(shot_pixel(dark, x, y)[1], 200) << p.what << " " << gl_frame_describe(dark, x, y);
    }
    for (const LetterPoint& p : kUnlit) {
        const auto [x, y] = letter_pixel(p.shift, p.ax, p.ay);
        EXPECT_LE(shot_pixel(full, x, y)[1], 200) << p.what << " " << gl_frame_describe(full, x, y);
    }
    // No letters below 25, whatever the pulse.
    const auto [ix, iy] = letter_pixel(0.0, 0.50, 0.475);
    EXPECT_LE(shot_pixel(short_bar, ix, iy)[1], 200) << gl_frame_describe(short_bar, ix, iy);
}

}  // namespace
