// Bodies against the arena: resting, rebounding, pads, limits, step handling.
// Expected values are worked out by hand from the floor top (y = -0.25 in the
// hall), the inner wall face (x = 34.5) and the plane y = -2 under the trench.
#include "game/physics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/collision.h"
#include "game/frame.h"
#include "tests/game/game_fixture.h"

namespace {

Body make_body(Vec3 position, Vec3 velocity, float radius, float bounce, bool gravity,
               bool walker) {
    Body b{};
    b.position = position;
    b.velocity = velocity;
    b.radius = radius;
    b.bounce = bounce;
    b.gravity = gravity;
    b.walker = walker;
    return b;
}

Body player_at(Vec3 position, Vec3 velocity = {0, 0, 0}) {
    return make_body(position, velocity, 1.0f, 0.0f, true, true);
}

void expect_vec_near(Vec3 actual, Vec3 expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

using Physics = FreshGame;

TEST_F(Physics, PlayerStandsStillOnTheFloor) {
    bodies[0] = player_at({0, 0.75f, -10});
    for (int i = 0; i < 60; ++i) {
        physics_step(0.016f);
        ASSERT_TRUE(bodies[0].grounded) << "frame " << i;
    }
    expect_vec_near(bodies[0].position, {0, 0.75f, -10}, 1e-3f, "position");
    // Gravity's -0.96 is removed by the contact (bounce 0), then halved: at most
    // a rounding residue is left for the frame to zero.
    expect_vec_near(bodies[0].velocity, {0, 0, 0}, 1e-3f, "velocity");
}

TEST_F(Physics, DroppedBallKeepsHalfItsNormalSpeed) {
    // 0.1 above the floor falling at 10: after gravity (dt 0.02) 11.2 down; the
    // contact after 0.1 keeps 5.6 up, the rest of the step (0.0110714 s) lifts it
    // 0.062, and the landed frame's friction halves the speed to 2.8.
    bodies[3] = make_body({0, 0.35f, -10}, {0, -10, 0}, 0.5f, 0.5f, true, false);
    physics_step(0.02f);
    EXPECT_NEAR(bodies[3].velocity.y, 2.8f, 1e-3f);
    EXPECT_NEAR(bodies[3].position.y, 0.25f + 5.6f * (0.02f - 0.1f / 11.2f), 1e-3f);
    EXPECT_TRUE(bodies[3].grounded);

    // At rest each 16 ms frame adds 0.96 down, the contact returns half of it up
    // and friction halves that: the end-of-frame speed u = (0.96 - u) / 4 = 0.192.
    for (int i = 0; i < 200; ++i) physics_step(0.016f);
    EXPECT_NEAR(bodies[3].position.y, 0.25f, 0.01f);
    expect_vec_near(bodies[3].velocity, {0, 0.192f, 0}, 1e-3f, "resting velocity");
}

TEST_F(Physics, ShotsReboundOffTheWallByTheirBounce) {
    // 0.1 from the wall at x = 34.5 after 0.01 s of the 0.03 s step, then back
    // for 0.02 s at the rebound speed; z goes on at 4 throughout.
    struct {
        float bounce, radius, startX, vxAfter, xAfter;
    } cases[] = {
        {1.0f, 0.3f, 34.1f, -10.0f, 34.2f - 0.2f},  // enemy shot: full rebound
        {0.5f, 0.5f, 33.9f, -5.0f, 34.0f - 0.1f},   // ball: half the normal speed
    };
    for (const auto& c : cases) {
        fresh_game_state();
        bodies[5] = make_body({c.startX, 5, 0}, {10, 0, 4}, c.radius, c.bounce, false, false);
        physics_step(0.03f);
        EXPECT_NEAR(bodies[5].velocity.x, c.vxAfter, 1e-3f) << c.bounce;
        EXPECT_NEAR(bodies[5].velocity.z, 4.0f, 1e-3f) << c.bounce;
        EXPECT_NEAR(bodies[5].velocity.y, 0.0f, 1e-3f) << c.bounce;
        // The march stops within 0.0005 of the surface, slanted here.
        EXPECT_NEAR(bodies[5].position.x, c.xAfter, 2e-3f) << c.bounce;
        EXPECT_NEAR(bodies[5].position.z, 0.12f, 1e-3f) << c.bounce;
        EXPECT_FALSE(bodies[5].grounded) << c.bounce;
    }
}

TEST_F(Physics, JumpPadsLaunchWalkersStandingInTheirColumn) {
    struct {
        Vec3 start;
        bool launched;
    } cases[] = {
        {{19, 0.75f, -10}, true},     // centre of the pad at (19, -10)
        {{-21.9f, 0.75f, 10}, true},  // 2.9 from the centre of (-19, 10)
        {{22.1f, 0.75f, 10}, false},  // 3.1 from the centre
        {{19, 2.5f, 10}, false},      // above the column's top (y = 2)
    };
    for (const auto& c : cases) {
        fresh_game_state();
        bodies[0] = player_at(c.start);
        physics_step(0.016f);
        if (c.launched) {
            EXPECT_FLOAT_EQ(bodies[0].velocity.y, 40.0f);
            EXPECT_NEAR(bodies[0].position.y, c.start.y + 1.0f, 1e-3f);
            EXPECT_FALSE(bodies[0].grounded);
        } else {
            EXPECT_LT(bodies[0].velocity.y, 1.0f);
            EXPECT_LT(bodies[0].position.y, c.start.y + 0.01f);
        }
    }
}

TEST_F(Physics, WalkerHorizontalSpeedAboveSevenBecomesOne) {
    struct {
        Vec3 start, velocity;
        float vxAfter, vzAfter;
    } cases[] = {
        {{0, 5, -10}, {4.8f, 0, 6.4f}, 0.6f, 0.8f},      // 8 in the air
        {{0, 5, -10}, {4.14f, 0, 5.52f}, 4.14f, 5.52f},  // 6.9 in the air: kept
        {{0, 0.75f, -10}, {16, 0, 0}, 1.0f, 0.0f},       // 16 on the ground: 8 after friction
        {{0, 0.75f, -10}, {12, 0, 0}, 6.0f, 0.0f},       // 12 on the ground: 6
    };
    for (const auto& c : cases) {
        fresh_game_state();
        bodies[0] = player_at(c.start, c.velocity);
        physics_step(0.016f);
        EXPECT_NEAR(bodies[0].velocity.x, c.vxAfter, 1e-4f);
        EXPECT_NEAR(bodies[0].velocity.z, c.vzAfter, 1e-4f);
    }
    // The vertical speed is left alone by the limit: gravity's 0.96 in the air.
    fresh_game_state();
    bodies[0] = player_at({0, 5, -10}, {4.8f, 0, 6.4f});
    physics_step(0.016f);
    EXPECT_NEAR(bodies[0].velocity.y, -0.96f, 1e-4f);
}

TEST_F(Physics, LongStepsAreCappedAndZeroStepsMoveNothing) {
    // Free fall from rest: 0.1 s is simulated as 0.03 s.
    for (float dt : {0.03f, 0.1f}) {
        fresh_game_state();
        bodies[3] = make_body({0, 5, -10}, {0, 0, 0}, 0.5f, 0.5f, true, false);
        physics_step(dt);
        EXPECT_NEAR(bodies[3].velocity.y, -1.8f, 1e-5f) << dt;
        EXPECT_NEAR(bodies[3].position.y, 5.0f - 1.8f * 0.03f, 1e-5f) << dt;
    }

    // dt 0: no gravity and no motion, but a grounded body still loses half.
    fresh_game_state();
    bodies[0] = player_at({0, 0.75f, -10}, {2, 0, 0});
    bodies[3] = make_body({0, 5, -10}, {3, 4, 0}, 0.5f, 0.5f, true, false);
    physics_step(0.0f);
    expect_vec_near(bodies[0].position, {0, 0.75f, -10}, 0, "walker position");
    expect_vec_near(bodies[0].velocity, {1, 0, 0}, 0, "walker velocity");
    expect_vec_near(bodies[3].position, {0, 5, -10}, 0, "ball position");
    expect_vec_near(bodies[3].velocity, {3, 4, 0}, 0, "ball velocity");
}

TEST_F(Physics, CentreInsideSolidIsPushedOut) {
    // Centre 0.1 deep in the floor. The march steps back 0.6 to the surface
    // (distance -0.6); the centre is pushed up 0.1, then moved 0.6 back along its
    // downward path; the step's remaining time grows to 0.016 + 0.6 / 0.96 and
    // the rebound (0.48 up) carries it 0.30768 higher; friction halves vy.
    bodies[3] = make_body({0, -0.35f, -10}, {0, 0, 0}, 0.5f, 0.5f, true, false);
    ASSERT_NEAR(collisionSDF(bodies[3].position), -0.1f, 1e-5f);
    physics_step(0.016f);
    EXPECT_NEAR(bodies[3].position.y, 0.35f + 0.48f * 0.641f, 1e-3f);
    EXPECT_NEAR(bodies[3].velocity.y, 0.24f, 1e-3f);
    EXPECT_GT(collisionSDF(bodies[3].position), bodies[3].radius);
}

TEST_F(Physics, PlayerShotSlotsSettleInTheTrench) {
    game_init();
    for (int i = 0; i < 400; ++i) physics_step(0.016f);
    // Resting on the plane y = -2 at their start x, radius above it.
    expect_vec_near(bodies[1].position, {-8, -1.4f, 0}, 0.01f, "body 1");
    expect_vec_near(bodies[2].position, {-6, -1.3f, 0}, 0.01f, "body 2");
    expect_vec_near(bodies[3].position, {-4, -1.5f, 0}, 0.01f, "body 3");
    EXPECT_NEAR(collisionSDF(bodies[1].position), 0.6f, 0.01f);
    // The resting bounce of a ball (see above): 0.192 up at the end of a frame.
    for (int i = 1; i <= 3; ++i)
        expect_vec_near(bodies[i].velocity, {0, 0.192f, 0}, 1e-3f, "resting velocity");
}

}  // namespace
