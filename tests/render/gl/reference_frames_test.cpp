// Whole frames at fixed poses and times against reference images kept in
// reference/. Tolerance: at most 0.1 % of the pixels may differ by more than
// 5/255 in some channel (room for rounding differences between CPUs and Mesa
// builds; a real change to the picture moves far more).
//
// To regenerate after an intended change to the picture, run under a display:
//   tests/render/gl/update-references [build dir, default build/release]
// then look at every image in tests/render/gl/reference/ before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/render/gl/gl_frame.h"
#include "tools/shot/shot_capture.h"

namespace {

constexpr int kTolerance = 5;
constexpr long kMaxPixelsOver = 1080 * 720 / 1000;

struct Pose {
    const char* name;
    bool fly;
    float x, y, z, yaw, pitch;
    int enemies;  // alive enemies placed in a row 10 units ahead
    std::int32_t elapsed;
};

const Pose kPoses[] = {
    // Spawn view: walking, the first frame, looking along +z over the pool.
    {"spawn", false, 0, 0, 0, 0, 0, 0, 0},
    // Looking down into the pool from above the near edge of the trench.
    {"pool", true, 0.0f, 5.0f, -6.0f, 1.570795f, -0.7f, 0, 1000},
    // Three alive enemies across the hall, seen from the spawn eye.
    {"enemies", true, 0.0f, 3.5f, -10.0f, 1.570795f, 0.0f, 3, 500},
};

// Test names and failure messages show the pose by name.
void PrintTo(const Pose& pose, std::ostream* os) {
    *os << pose.name;
}

ShotImage render_pose(const Pose& pose) {
    gl_frame_fresh_world();
    if (pose.fly) gl_frame_fly(pose.x, pose.y, pose.z, pose.yaw, pose.pitch);
    for (int i = 0; i < pose.enemies; ++i) {
        shot_set_enemy(i, -3.0f + 3.0f * static_cast<float>(i), 3.0f, 0.0f, 1.0f);
    }
    return gl_frame_draw(pose.elapsed);
}

class ReferenceFrames : public ::testing::TestWithParam<Pose> {};

TEST_P(ReferenceFrames, MatchWithinTolerance) {
    ASSERT_TRUE(gl_frame_open());
    const Pose& pose = GetParam();
    const std::string path = std::string(VAULTED_REFERENCE_DIR) + "/" + pose.name + ".png";
    const ShotImage frame = render_pose(pose);

    if (std::getenv("VAULTED_UPDATE_REFERENCES")) {
        ASSERT_TRUE(shot_write_png(path, frame)) << path;
        GTEST_SKIP() << "wrote " << path << ": look at it before committing";
    }
    ShotImage reference;
    std::string error;
    ASSERT_TRUE(shot_read_png(path, &reference, &error)) << error;
    ASSERT_EQ(reference.width, frame.width);
    ASSERT_EQ(reference.height, frame.height);
    const ShotDiff diff = shot_compare(frame, reference, kTolerance);
    EXPECT_LE(diff.pixels_over, kMaxPixelsOver)
        << pose.name << ": " << diff.pixels_over << " pixels differ by more than " << kTolerance
        << " (largest difference " << diff.max_channel_diff << ")";
}

INSTANTIATE_TEST_SUITE_P(Poses, ReferenceFrames, ::testing::ValuesIn(kPoses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
