// A scaled scene image (vaulted --scale 0.5): the scene pass draws 540 x 360
// pixels and the post pass still fills the 1080 x 720 window with it, the
// crosshair ring and kill bar in their places. Its own process: the scale is
// set before the renderer is built.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/gl/gl_frame.h"
#include "tests/render/gl/overlay_checks.h"
#include "tools/shot/shot_capture.h"

namespace {

TEST(SceneScale, HalfScaleImageFillsTheWindow) {
    render_set_scene_scale(0.5f);
    ASSERT_TRUE(gl_frame_open());

    GLint width = 0;
    GLint height = 0;
    glBindTexture(GL_TEXTURE_2D, renderObjects.colorTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, 540);
    EXPECT_EQ(height, 360);

    const ShotImage wall = wall_frame(3, 500);
    expect_ring(wall);
    expect_bar(wall, 3);

    // The spawn view at half size against the full-size reference: the same
    // picture, coarser. Only edges may differ much; a scene drawn into a
    // corner of the image, or with the full-size pixel grid, differs almost
    // everywhere.
    std::string error;
    ShotImage reference;
    ASSERT_TRUE(
        shot_read_png(std::string(VAULTED_REFERENCE_DIR) + "/spawn.png", &reference, &error))
        << error;
    gl_frame_fresh_world();
    const ShotImage spawn = gl_frame_draw(0);
    const ShotDiff diff = shot_compare(spawn, reference, 40);
    EXPECT_LT(diff.pixels_over, 1080 * 720 / 50) << "largest difference " << diff.max_channel_diff;
}

}  // namespace
