/*
 * Runs the automatic scene scale. Start sets the render scale, opens the GPU timer and seeds the
 * controller with a budget taken from the frame rate to hold. Each frame passes every finished
 * pass timing to the controller and applies any new level, and end closes the timer. g_on gates
 * frame and end, so a start that found no timer queries leaves both doing nothing.
 */
#include "shell/adaptive_scale.h"

#include <cstdio>

#include "platform/platform.h"
#include "render/gpu_timer.h"
#include "render/render.h"
#include "render/scale_control.h"

namespace {

constexpr int kDefaultHz = 60;

bool g_on = false;
ScaleControl g_control;

}  // namespace

int adaptive_scale_rate(int fps, bool synced, int refresh_hz) {
    if (refresh_hz <= 0) return fps > 0 ? fps : kDefaultHz;
    // With vsync on, --fps 144 and a 60 Hz display, the rate is 60; with vsync off it stays 144.
    if (fps <= 0 || (synced && fps > refresh_hz)) return refresh_hz;
    return fps;
}

void adaptive_scale_start(float start_scale, int fps, bool synced) {
    // Cleared first, so a failed start leaves frame and end inert even after an earlier successful
    // start.
    g_on = false;
    render_set_scene_scale(start_scale);
    if (!gpu_timer_init(platform_gl_proc)) {
        std::fprintf(stderr,
                     "vaulted: --scale auto: the graphics driver has no timer queries; the scene "
                     "scale stays at %.2f\n",
                     static_cast<double>(render_scene_scale()));
        return;
    }
    const int rate = adaptive_scale_rate(fps, synced, platform_display_refresh_hz());
    // At 60 Hz the frame lasts 16.67 ms, so the scene budget is 0.75 x 16.67 = 12.5 ms.
    scale_control_init(g_control, start_scale, 1000.0f / static_cast<float>(rate));
    // The controller rounds start_scale to a level, so the render scale is set again to that
    // level's value: 0.33 gives (0.33 - 0.25) / 0.05 = 1.6, rounded to level 2, which is 0.35.
    render_set_scene_scale(scale_control_scale(g_control));
    std::printf("scale auto: holding %d frames a second (scene pass within %.1f ms), scale %.2f\n",
                rate, static_cast<double>(g_control.budget_ms),
                static_cast<double>(scale_control_scale(g_control)));
    std::fflush(stdout);
    g_on = true;
}

void adaptive_scale_frame(std::int32_t elapsed) {
    if (!g_on) return;
    GpuPassTimes t;
    // Several timings may be ready at once; each goes in turn, and the scale is applied after
    // every change the controller reports.
    while (gpu_timer_take(&t)) {
        if (!scale_control_update(g_control, t.scene_ms, t.scene_scale)) continue;
        render_set_scene_scale(scale_control_scale(g_control));
        std::printf("scale auto: %.1f s: scale %.2f (scene pass %.1f ms at %.2f)\n",
                    static_cast<double>(elapsed) * 0.001,
                    static_cast<double>(scale_control_scale(g_control)),
                    static_cast<double>(t.scene_ms), static_cast<double>(t.scene_scale));
        std::fflush(stdout);
    }
}

void adaptive_scale_end() {
    if (g_on) gpu_timer_end();
    g_on = false;
}
