// The post pass's overlays on real frames: crosshair ring, kill bar, and the
// pulsing W, I, N. Expected pixels come from the overlay geometry worked out
// by hand below, not from captured output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/world.h"
#include "tests/render/gl/gl_frame.h"
#include "tests/render/gl/overlay_checks.h"
#include "tools/shot/shot_capture.h"

namespace {

constexpr int kW = 1080;
constexpr int kH = 720;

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
