// The arena distance function at points worked out by hand, its normal, and the
// sphere march through it.
#include "game/collision.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SdfCase {
    const char* where;
    Vec3 p;
    float expected;
};

// Each value follows from the nearest surface: floor top y = -0.25 (the hall's
// cut-out bottom), the inner wall face x = 34.5, pillars of radius 0.4 on the
// x, z = 5 (mod 10) grid, the plane y = -2 under the trench, and the vault slab
// y 6 ... 11 between cylinders of radius 4.5.
const SdfCase kSdfCases[] = {
    {"above the floor slab", {0, 0, 10}, 0.25f},
    {"before the inner face of the outer wall", {34, 1, 0}, 0.5f},
    {"on a pillar axis", {25, 5, 25}, -0.4f},
    {"in the trench above the plane", {0, -1, 0}, 1.0f},
    {"where body 1 settles", {-8, -1.4f, 0}, 0.6f},
    {"inside a pillar, 0.2 from its axis", {25.2f, 3, 25}, -0.2f},
    {"under a vault, 3 below its slab", {0, 3, 20}, 3.0f},
    {"inside the vault between four cylinders", {7, 10, 27}, -0.5f},
    {"inside the thick outer wall", {37, 5, 0}, -2.5f},
    {"inside the floor slab of the hall", {0, -0.35f, -10}, -0.1f},
    {"below the plane", {0, -3, 0}, -1.0f},
};

TEST(CollisionSdf, HandWorkedPoints) {
    for (const SdfCase& c : kSdfCases) {
        EXPECT_NEAR(collisionSDF(c.p), c.expected, 2e-5f) << c.where;
    }
}

TEST(CollisionSdf, CentralHallIsOpen) {
    EXPECT_GT(collisionSDF({0, 10, 0}), 5.0f);
}

TEST(CollisionSdf, PrimitivesMatchClosedForms) {
    // Box corner region: distance to the corner (1, 2, 3) from (4, 6, 3).
    EXPECT_FLOAT_EQ(sdBox({4, 6, 3}, {1, 2, 3}), 5.0f);
    EXPECT_FLOAT_EQ(sdBox({0, 0, 0}, {1, 2, 3}), -1.0f);
    // Cylinder along y, radius 1, half-height 2: beyond the rim and inside.
    EXPECT_FLOAT_EQ(sdCappedCylinder({4, 6, 0}, 1, 2), 5.0f);
    EXPECT_FLOAT_EQ(sdCappedCylinder({0, 1.5f, 0}, 1, 2), -0.5f);
    // Far apart the smooth union is the plain minimum; equal inputs lose k/4.
    EXPECT_FLOAT_EQ(opSmoothUnion(3, 1, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(opSmoothUnion(1, 1, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(opSubtraction(-1, 2), 2.0f);
    EXPECT_FLOAT_EQ(mod10(-3), 7.0f);
    EXPECT_FLOAT_EQ(mod10(32), 2.0f);
}

TEST(CollisionNormal, PointsAwayFromTheNearestSurface) {
    struct {
        Vec3 p, n;
    } cases[] = {
        {{0, 0.75f, -10}, {0, 1, 0}},  // over the floor
        {{34, 5, 0}, {-1, 0, 0}},      // before the +x wall
        {{-8, -1.4f, 0}, {0, 1, 0}},   // over the trench plane
        {{0, -1, -3.5f}, {0, 0, 1}},   // in the trench, 0.5 from its z = -4 wall
    };
    for (const auto& c : cases) {
        Vec3 n = collision_normal(c.p);
        EXPECT_NEAR(n.x, c.n.x, 1e-3f);
        EXPECT_NEAR(n.y, c.n.y, 1e-3f);
        EXPECT_NEAR(n.z, c.n.z, 1e-3f);
    }
}

TEST(MarchSphere, StopsAtTheSurfaceOrAtItsLimits) {
    // A sphere of radius 0.5 dropped 4.75 above its resting height on the floor.
    MarchResult r = march_sphere({0, 5, -10}, {0, -1, 0}, 400, 0.5f, 100.0f);
    EXPECT_TRUE(r.hit);
    EXPECT_NEAR(r.distance, 4.75f, 1e-3f);
    EXPECT_NEAR(r.position.y, 0.25f, 1e-3f);
    EXPECT_NEAR(r.normal.y, 1.0f, 1e-3f);

    // The same march with a limit short of the floor misses.
    r = march_sphere({0, 5, -10}, {0, -1, 0}, 400, 0.5f, 3.0f);
    EXPECT_FALSE(r.hit);
    EXPECT_GT(r.distance, 3.0f);

    // Straight up from high above the arena it escapes 100 units from the origin.
    r = march_sphere({0, 90, 0}, {0, 1, 0}, 400, 0.5f, 1000.0f);
    EXPECT_FALSE(r.hit);
    EXPECT_GT(std::sqrt(r.position.x * r.position.x + r.position.y * r.position.y +
                        r.position.z * r.position.z),
              100.0f);

    // Started 0.1 deep in the floor it steps back to the surface: negative distance.
    r = march_sphere({0, -0.35f, -10}, {0, -1, 0}, 400, 0.0f, 1.0f);
    EXPECT_TRUE(r.hit);
    EXPECT_NEAR(r.distance, -0.1f, 1e-4f);
    EXPECT_NEAR(r.position.y, -0.25f, 1e-4f);

    // One step only: out of steps still counts as a hit. The first step is the
    // distance to the hall's wall at z = -14.5 (4.5) less the radius.
    r = march_sphere({0, 5, -10}, {0, -1, 0}, 1, 0.5f, 100.0f);
    EXPECT_TRUE(r.hit);
    EXPECT_NEAR(r.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(r.position.y, 1.0f, 1e-4f);
}

}  // namespace
