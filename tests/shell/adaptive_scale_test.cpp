// --scale auto on a driver without timer queries: the scale it started with
// stays, and one line says why, however many frames follow.
#include "shell/adaptive_scale.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "render/render.h"

// A driver that knows no entry point at all.
void* platform_gl_proc(const char*) {
    return nullptr;
}
int platform_display_refresh_hz() {
    return 60;
}

namespace {

TEST(AdaptiveScale, WithoutTimerQueriesTheScaleStaysAndItIsSaidOnce) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    adaptive_scale_start(0.5f, 0, false);
    for (int i = 0; i < 100; ++i) adaptive_scale_frame(i * 16);
    adaptive_scale_end();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err,
              "vaulted: --scale auto: the graphics driver has no timer queries; the scene scale "
              "stays at 0.50\n");
    EXPECT_EQ(render_scene_scale(), 0.5f);
}

// The rate held: --fps, else the refresh rate (60 when unknown); with
// vertical sync no faster than the refresh.
TEST(AdaptiveScale, RateFromFpsSyncAndRefresh) {
    const struct {
        int fps;
        bool synced;
        int refresh_hz, rate;
    } cases[] = {
        {0, false, 75, 75},    {0, true, 75, 75},   {30, false, 75, 30}, {30, true, 75, 30},
        {144, false, 60, 144}, {144, true, 60, 60}, {0, false, 0, 60},   {0, true, 0, 60},
        {90, true, 0, 90},     {60, true, 60, 60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adaptive_scale_rate(c.fps, c.synced, c.refresh_hz), c.rate)
            << c.fps << " fps, synced " << c.synced << ", " << c.refresh_hz << " Hz";
    }
}

}  // namespace
