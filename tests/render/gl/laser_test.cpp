// The laser beam on real frames: it shows only with the laser gun selected
// and the weapon light's intensity at 1 or more. The beam's screen position
// is worked out from the camera and weapon frames by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/world.h"
#include "platform/headless/headless.h"
#include "tests/render/gl/gl_frame.h"
#include "tools/shot/shot_capture.h"

namespace {

// Level view along +z from mid-height of the hall, so the weapon frame lines
// up with the camera frame (no pitch).
void laser_pose(float weapon) {
    gl_frame_fresh_world();
    gl_frame_fly(0.0f, 6.0f, -12.0f, 1.570795f, 0.0f);
    shot_set_weapon(weapon);
}

// The beam's axis runs 0.35 right of and 0.4 below the eye. At forward
// distance z it projects to x = (0.35 / (z * 0.8 * 1.5) + 1) / 2 * 1080 and
// y = (-0.4 / (z * 0.8) + 1) / 2 * 720 (field of view factor 0.8, aspect 1.5).
struct BeamPoint {
    int x, y;
};
BeamPoint beam_point(double z) {
    return {static_cast<int>((0.35 / (z * 1.2) + 1.0) / 2.0 * 1080.0),
            static_cast<int>((-0.4 / (z * 0.8) + 1.0) / 2.0 * 720.0)};
}

// The beam's emission (3, 3, 5) saturates every channel: look for a white
// pixel within 6 pixels of the axis (the gun sways by up to 0.01 rad).
bool white_near(const ShotImage& image, BeamPoint p) {
    for (int y = p.y - 6; y <= p.y + 6; ++y) {
        for (int x = p.x - 6; x <= p.x + 6; ++x) {
            const std::uint8_t* c = shot_pixel(image, x, y);
            if (std::min({c[0], c[1], c[2]}) >= 250) return true;
        }
    }
    return false;
}

void expect_beam(const ShotImage& image, bool shown, const char* what) {
    for (double z : {2.0, 3.0, 4.0}) {
        const BeamPoint p = beam_point(z);
        EXPECT_EQ(white_near(image, p), shown)
            << what << ", beam at distance " << z << ": " << gl_frame_describe(image, p.x, p.y);
    }
}

TEST(Laser, ShowsOnlyWithTheLaserGunAndIntensityAtLeastOne) {
    ASSERT_TRUE(gl_frame_open());

    // Laser gun, fire held for frame 0 only: the light's intensity is 2 after
    // frame 0, 2 x 0.6 = 1.2 in frame 1 and 0.72 in frame 2.
    laser_pose(0.0f);
    headless_set_key(Key::MouseLeft, true);
    gl_frame_run(100);
    headless_set_key(Key::MouseLeft, false);
    const ShotImage at_1_2 = gl_frame_draw(117);
    ASSERT_FLOAT_EQ(lightBlock.lights[2].color.w, 1.2f);
    expect_beam(at_1_2, true, "laser gun, intensity 1.2");
    const ShotImage at_0_72 = gl_frame_draw(134);
    ASSERT_LT(lightBlock.lights[2].color.w, 1.0f);
    expect_beam(at_0_72, false, "laser gun, intensity 0.72");

    // Ball gun firing: the light's intensity is exactly 1, but the first gun
    // hides the beam.
    laser_pose(1.0f);
    headless_set_key(Key::MouseLeft, true);
    const ShotImage ball_gun = gl_frame_draw(100);
    ASSERT_GE(lightBlock.lights[2].color.w, 1.0f);
    expect_beam(ball_gun, false, "ball gun, intensity 1");
}

}  // namespace
