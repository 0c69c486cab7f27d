// The GPU timer on the real renderer (Mesa llvmpipe has timer queries): both
// passes are timed, the results come with the scale the scene was drawn at,
// and a scale changed while running makes new scene images of that size that
// the post pass still stretches over the whole window.
#include "render/gpu_timer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/gl/gl_frame.h"
#include "tests/render/gl/overlay_checks.h"

namespace {

int texture_width() {
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, renderObjects.colorTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// Draws a frame and returns its timing (the read-back has waited for it).
GpuPassTimes timed_frame(ShotImage* image) {
    GpuPassTimes t{};
    while (gpu_timer_take(&t)) {
    }
    *image = gl_frame_draw(0);
    glFinish();
    t = GpuPassTimes{-1.0f, -1.0f, 0.0f};
    EXPECT_TRUE(gpu_timer_take(&t));
    return t;
}

TEST(GpuTimer, TimesBothPassesAndFollowsAScaleChange) {
    ASSERT_TRUE(gl_frame_open());
    ASSERT_TRUE(gpu_timer_running());
    gl_frame_fresh_world();

    ShotImage full;
    const GpuPassTimes a = timed_frame(&full);
    EXPECT_GT(a.scene_ms, 0.0f);
    EXPECT_GT(a.post_ms, 0.0f);
    EXPECT_EQ(a.scene_scale, 1.0f);

    render_set_scene_scale(0.5f);
    EXPECT_EQ(texture_width(), 540);
    EXPECT_EQ(render_scene_scale(), 0.5f);
    ShotImage half;
    const GpuPassTimes b = timed_frame(&half);
    EXPECT_EQ(b.scene_scale, 0.5f);
    EXPECT_GT(b.scene_ms, 0.0f);
    expect_ring(half);
    // The same view, coarser: most of the picture agrees with the full one.
    const ShotDiff diff = shot_compare(half, full, 40);
    EXPECT_LT(diff.pixels_over, 1080 * 720 / 20);

    render_set_scene_scale(1.0f);
    EXPECT_EQ(texture_width(), 1080);
}

}  // namespace
