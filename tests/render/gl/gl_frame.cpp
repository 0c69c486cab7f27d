/*
 * Opens the capture window at most once per process, pinning the GL driver on success and
 * remembering any failure in g_error so later calls report it without retrying; the other
 * functions reset the world and input, place the camera, and run or draw frames through the shot
 * tool.
 */
#include "tests/render/gl/gl_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/frame.h"
#include "game/world.h"
#include "params/shader_params.h"
#include "platform/headless/headless.h"
#include "tests/support/gl_driver_pin.h"
#include "tools/shot/shot_capture.h"

namespace {

bool g_opened = false;
std::string g_error;

}  // namespace

::testing::AssertionResult gl_frame_open() {
    if (!g_opened && g_error.empty()) {
        if (shot_open(&g_error)) {
            g_opened = true;
            gl_driver_pin();
        } else if (g_error.empty()) {
            // Keeps g_error non-empty when shot_open fails silently, so the failure sticks.
            g_error = "cannot open the window";
        }
    }
    if (g_opened) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << g_error << " (GL tests need a display: xvfb-run)";
}

void gl_frame_fresh_world() {
    world_reset_defaults();
    game_init();
    headless_input_reset();
}

void gl_frame_fly(float x, float y, float z, float yaw, float pitch) {
    shot_fly_camera(x, y, z, yaw, pitch);
}

void gl_frame_run(std::int32_t elapsed) {
    shot_frame(elapsed, false, nullptr);
}

ShotImage gl_frame_draw(std::int32_t elapsed) {
    ShotImage image;
    // The image is read before shot_present.
    shot_frame(elapsed, true, nullptr);
    shot_read(&image);
    shot_present();
    return image;
}

int gl_frame_byte(float value) {
    // Clamps to 0–1 first, then rounds: 0.5 gives 127.5, rounded to 128; 1.2 gives 255.
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

std::string gl_frame_describe(const ShotImage& image, int x, int y) {
    const std::uint8_t* p = shot_pixel(image, x, y);
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d) = %d,%d,%d", x, y, p[0], p[1], p[2]);
    return text;
}
