// Scene properties on real frames: the sky's blue where rays escape, and the
// floor under the spawn view lit as the shading formulas give by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tests/render/gl/gl_frame.h"
#include "tools/shot/shot_capture.h"

namespace {

TEST(Scene, SkyIsBlue) {
    ASSERT_TRUE(gl_frame_open());
    gl_frame_fresh_world();
    // Steeply up from beyond the upper vault: nothing overhead but sky.
    gl_frame_fly(0.0f, 15.0f, 30.0f, 1.570795f, 1.3f);
    const ShotImage image = gl_frame_draw(0);
    // mix((0.4, 0.5, 1.0), (0.5, 0.5, 1.0), s) + n s: blue is at least 1
    // everywhere, red and green only reach it where the noise n is strong.
    int pixels = 0;
    int clear = 0;
    for (int y = 300; y < 420; y += 4) {
        for (int x = 400; x < 680; x += 4) {
            if (std::abs(x - 540) < 10 && std::abs(y - 360) < 10) continue;  // the ring
            const std::uint8_t* p = shot_pixel(image, x, y);
            ++pixels;
            EXPECT_GE(p[2], 250) << gl_frame_describe(image, x, y);
            EXPECT_LE(p[0], p[2]) << gl_frame_describe(image, x, y);
            clear += p[0] < 160 && p[1] < 180;
        }
    }
    EXPECT_GT(clear, pixels / 4) << "too few pixels of plain sky blue";
}

struct Rgb {
    double r, g, b;
};

// Shading of the floor (top face y = -0.25, normal up, diffuse 0.8, not
// shiny) at the point the spawn eye (0, 3.5, -10), looking along +z, sees
// through pixel (x, y): ambient, the two fill lights, and the sun unless
// shadowed. No dynamic light (off at start) and no bloom (below 0.7).
Rgb floor_colour(int x, int y, bool sunlit) {
    const double fx = 0.8 * (2.0 * (x + 0.5) / 1080.0 - 1.0);
    const double fy = 0.8 * (2.0 * (y + 0.5) / 720.0 - 1.0);
    // forwards (0, 0, 1); "left" = forwards x up = (-1, 0, 0), the image's right.
    const double dx = -fx * 1.5;
    const double dy = fy;
    const double t = (3.5 + 0.25) / -dy;  // the ray's length scale cancels
    const double px = dx * t;
    const double pz = -10.0 + t;
    const double ambient = 0.8 * 0.17 * (1.3 * 0.7 + 0.3);
    Rgb c{ambient * 0.7, ambient * 0.5, ambient * 1.0};
    const struct {
        double x, y, z, r, g, b;
    } fills[2] = {{24, 14, 0, 1.0, 0.95, 0.5}, {-24, 14, 0, 0.8, 0.95, 0.95}};
    for (const auto& f : fills) {
        const double sx = px - f.x;
        const double sy = -0.25 - f.y;
        const double sz = pz - f.z;
        const double cosine = -sy / std::sqrt(sx * sx + sy * sy + sz * sz);
        c.r += 0.1 * f.r * cosine;
        c.g += 0.1 * f.g * cosine;
        c.b += 0.1 * f.b * cosine;
    }
    if (sunlit) {
        const double cosine = 0.8 / std::sqrt(0.3 * 0.3 + 0.8 * 0.8 + 0.2 * 0.2);
        c.r += 0.5 * cosine;
        c.g += 0.5 * cosine;
        c.b += 0.45 * cosine;
    }
    return c;
}

void expect_colour(const ShotImage& image, int x, int y, Rgb expected, const char* what) {
    const std::uint8_t* p = shot_pixel(image, x, y);
    const int e[3] = {gl_frame_byte(static_cast<float>(expected.r)),
                      gl_frame_byte(static_cast<float>(expected.g)),
                      gl_frame_byte(static_cast<float>(expected.b))};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(p[c], e[c], 3) << what << " channel " << c << " expected " << e[0] << ","
                                   << e[1] << "," << e[2] << ": " << gl_frame_describe(image, x, y);
    }
}

// The spawn view's first frame: the floor just ahead lies in the roof's
// shadow (ambient and fill lights only, a dim violet grey); further ahead,
// right of the pool, the sun falls through the roof's opening onto the floor
// (an even light grey).
TEST(Scene, FloorUnderSpawnViewIsLitAsTheLightsGive) {
    ASSERT_TRUE(gl_frame_open());
    gl_frame_fresh_world();
    const ShotImage image = gl_frame_draw(0);
    for (const auto& [x, y] : {std::pair{100, 30}, {300, 30}, {540, 20}}) {
        expect_colour(image, x, y, floor_colour(x, y, false), "floor in shadow");
    }
    for (const auto& [x, y] : {std::pair{800, 240}, {760, 250}}) {
        expect_colour(image, x, y, floor_colour(x, y, true), "sunlit floor");
        const std::uint8_t* p = shot_pixel(image, x, y);
        EXPECT_LE(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 12) << "grey";
    }
}

}  // namespace
