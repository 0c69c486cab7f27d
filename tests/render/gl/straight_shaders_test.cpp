// The product scene and post shaders against the straight reference shaders:
// every named situation, drawn from the same shader parameters by both, must
// match within the tolerance of the reference frames (at most 0.1 % of the
// pixels differing by more than 5/255 in some channel), each at its own
// scene scale. Each run prints the count and the worst pixel per situation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/render.h"
#include "tests/render/gl/gl_frame.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_situations.h"

namespace {

constexpr int kTolerance = 5;
constexpr long kMaxPixelsOver = 1080 * 720 / 1000;

ShotImage draw_with(bool straight, std::int32_t elapsed) {
    std::string error;
    EXPECT_TRUE(shot_use_straight_shaders(straight, &error)) << error;
    ShotImage image;
    shot_draw(elapsed, nullptr);
    shot_read(&image);
    shot_present();
    return image;
}

class StraightShaders : public ::testing::TestWithParam<int> {
  protected:
    void TearDown() override {
        std::string error;
        shot_use_straight_shaders(false, &error);
        render_set_scene_scale(1.0f);
    }
};

TEST_P(StraightShaders, ProductShadersDrawTheSamePicture) {
    ASSERT_TRUE(gl_frame_open());
    const ShotSituation& s = shotSituations[GetParam()];
    render_set_scene_scale(s.scale);
    const std::int32_t elapsed = s.prepare();
    const ShotImage straight = draw_with(true, elapsed);
    const ShotImage product = draw_with(false, elapsed);
    ASSERT_EQ(straight.rgb.size(), product.rgb.size());

    const ShotDiff diff = shot_compare(product, straight, kTolerance);
    std::printf("%-15s %6ld pixels differ by more than %d; worst %3d at (%d, %d)\n", s.name,
                diff.pixels_over, kTolerance, diff.max_channel_diff, diff.worst_x, diff.worst_y);
    EXPECT_LE(diff.pixels_over, kMaxPixelsOver)
        << s.name << ": worst pixel " << gl_frame_describe(product, diff.worst_x, diff.worst_y)
        << ", straight " << gl_frame_describe(straight, diff.worst_x, diff.worst_y);
}

INSTANTIATE_TEST_SUITE_P(Situations, StraightShaders, ::testing::Range(0, shotSituationCount),
                         [](const auto& info) {
                             return std::string(shotSituations[info.param].name);
                         });

}  // namespace
