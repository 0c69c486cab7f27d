// Whole game frames with scripted input: timing, music loop, modes, input,
// pickups, energy and score, and the combat rules as the frame applies them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/camera.h"
#include "game/combat.h"
#include "tests/game/game_fixture.h"

namespace {

int g_restarts = 0;
std::vector<std::int32_t> g_draws;

void count_restart() {
    ++g_restarts;
}
void record_draw(std::int32_t elapsed) {
    g_draws.push_back(elapsed);
}

// The initial world with the player standing on the hall floor, nothing else
// moving, and the hooks counting.
class Frame : public InitialWorld {
  protected:
    void SetUp() override {
        InitialWorld::SetUp();
        g_restarts = 0;
        g_draws.clear();
        game_set_music_restart_hook(count_restart);
        game_set_draw_hook(record_draw);
        bodies[PLAYER_BODY].position = {0, 0.75f, -10};
    }

    // Runs n frames 16 ms apart, continuing from the last elapsed time.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            elapsed_ += 16;
            intro_frame(elapsed_, input_take_live());
        }
    }

    std::int32_t elapsed_ = 0;
};

// Keeps alive enemies from firing: every enemy-shot body is in use, resting far
// from the eyes these tests use (each lives 50 frames).
void occupy_enemy_shots() {
    for (int i = FIRST_ENEMY_SHOT; i < BODY_COUNT; ++i) {
        bodies[i].position = {0, 20, 0};
        bodies[i].velocity = {0, 0, 0};
        bodies[i].gravity = false;
        bodies[i].life = 1.0f;
    }
}

void make_alive(int i, Vec3 position) {
    enemyRecords[i].position = position;
    enemyRecords[i].state = 1.0f;
    enemyRecords[i].health = 1.0f;
}

TEST_F(Frame, FrameTimeNeedsAPositivePreviousTime) {
    intro_frame(0, input_take_live());
    intro_frame(16, input_take_live());
    EXPECT_EQ(frameTime, 0.0f);  // the previous elapsed was 0, not above it
    intro_frame(40, input_take_live());
    EXPECT_EQ(frameTime, 24.0f);
    EXPECT_EQ(prevTime, 40);
    EXPECT_EQ(g_draws, (std::vector<std::int32_t>{0, 16, 40}));

    game_frame(56, input_take_live());  // the frame without the draw
    EXPECT_EQ(g_draws.size(), 3u);

    // Across the wrap of a signed 32-bit millisecond count: still 16 ms.
    prevTime = 2147483640;
    intro_frame(-2147483640, input_take_live());
    EXPECT_EQ(frameTime, 16.0f);
}

TEST_F(Frame, MusicRestartsWhenElapsedCrossesAWholeMinute) {
    struct {
        std::vector<std::int32_t> elapsed;
        int restarts;
    } cases[] = {
        {{59990, 60005, 60020}, 1},
        {{59000, 119500}, 0},  // the remainder grew: no restart
        {{30000, 60000, 90000, 120000}, 2},
        {{0, 60010}, 0},  // 60010 mod 60000 = 10 is not below 0
    };
    for (const auto& c : cases) {
        fresh_game_state();
        game_init();
        game_set_music_restart_hook(count_restart);
        g_restarts = 0;
        for (std::int32_t e : c.elapsed) intro_frame(e, input_take_live());
        EXPECT_EQ(g_restarts, c.restarts) << c.elapsed.front() << " ... " << c.elapsed.back();
    }
}

TEST_F(Frame, F7TogglesOncePerPress) {
    headless_set_key(Key::F7, true);
    frames(4);
    EXPECT_TRUE(flyMode);
    headless_set_key(Key::F7, false);
    frames(1);
    EXPECT_TRUE(flyMode);
    headless_set_key(Key::F7, true);
    frames(2);
    EXPECT_FALSE(flyMode);
}

TEST_F(Frame, WalkingVelocityIsRebuiltFromTheKeysOnTheGround) {
    // View along +z: forward (0, 0, 1), side = cross(view, up) = (-1, 0, 0).
    // On the ground 0.25 x 16 ms = 4 units/s per key.
    struct {
        std::vector<Key> keys;
        Vec3 velocity;
    } cases[] = {
        {{Key::W}, {0, 0, 4}},  {{Key::S}, {0, 0, -4}},         {{Key::A}, {4, 0, 0}},
        {{Key::D}, {-4, 0, 0}}, {{Key::W, Key::D}, {-4, 0, 4}}, {{Key::W, Key::Ctrl}, {0, 0, 2}},
    };
    for (const auto& c : cases) {
        SetUp();
        bodies[PLAYER_BODY].velocity = {3, 0, 3};  // replaced, not added to
        for (Key k : c.keys) headless_set_key(k, true);
        frames(2);  // the first frame has no frame time
        Vec3 v = bodies[PLAYER_BODY].velocity;
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f) << static_cast<int>(c.keys[0]);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f) << static_cast<int>(c.keys[0]);
        EXPECT_NEAR(v.z, c.velocity.z, 1e-4f) << static_cast<int>(c.keys[0]);
    }
}

TEST_F(Frame, FlyModeMovesTheFreeCameraOnly) {
    // One 16 ms frame: timeScale 0.8; speed 0.15, or 0.8 with Shift. View
    // along +z, strafe direction normalize(cross(view, up)) = (-1, 0, 0).
    struct {
        std::vector<Key> keys;
        Vec3 move;
    } cases[] = {
        {{Key::W}, {0, 0, 0.12f}},     {{Key::W, Key::Shift}, {0, 0, 0.64f}},
        {{Key::S}, {0, 0, -0.12f}},    {{Key::D}, {-0.12f, 0, 0}},
        {{Key::A}, {0.12f, 0, 0}},     {{Key::Space}, {0, 0.09f, 0}},
        {{Key::Ctrl}, {0, -0.09f, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        flyMode = true;
        frames(1);
        for (Key k : c.keys) headless_set_key(k, true);
        frames(1);
        Vec3 p = viewCamera.position;
        EXPECT_NEAR(p.x, -5.0f + c.move.x, 1e-5f) << static_cast<int>(c.keys[0]);
        EXPECT_NEAR(p.y, 7.0f + c.move.y, 1e-5f) << static_cast<int>(c.keys[0]);
        EXPECT_NEAR(p.z, 0.0f + c.move.z, 1e-5f) << static_cast<int>(c.keys[0]);
        EXPECT_EQ(fpar[1].z, p.z);  // the eye is the free camera
        // The player body is not steered.
        EXPECT_NEAR(bodies[PLAYER_BODY].velocity.x, 0.0f, 1e-5f);
        EXPECT_NEAR(bodies[PLAYER_BODY].velocity.z, 0.0f, 1e-5f);
    }
}

TEST_F(Frame, SpaceJumpsFromTheGroundOnly) {
    bodies[PLAYER_BODY].velocity = {3, 0, 3};
    headless_set_key(Key::Space, true);
    frames(1);  // no frame time yet: friction halves, vy was zeroed, +16
    EXPECT_NEAR(bodies[PLAYER_BODY].velocity.x, 1.5f, 1e-5f);
    EXPECT_NEAR(bodies[PLAYER_BODY].velocity.y, 16.0f, 1e-5f);
    frames(1);  // in the air: gravity only, no second jump, no friction
    EXPECT_NEAR(bodies[PLAYER_BODY].velocity.x, 1.5f, 1e-5f);
    EXPECT_NEAR(bodies[PLAYER_BODY].velocity.y, 16.0f - 0.96f, 1e-4f);
}

TEST_F(Frame, TurningScalesWithTheFrameTime) {
    frames(1);
    HeadlessInput in = headless_input();
    in.mouse_dx = 10;                             // 10 px x 0.1 x 0.01 x (16 x 0.05) = 0.008 rad
    in.mouse_dy = 20;                             // 0.016 rad down
    in.keys[static_cast<int>(Key::Left)] = true;  // -2 x 0.01 x 0.8 = -0.016 rad
    headless_set_input(in);
    float yaw = viewCamera.yaw;
    frames(1);
    EXPECT_NEAR(viewCamera.yaw - yaw, 0.008f - 0.016f, 1e-6f);
    EXPECT_NEAR(viewCamera.pitch, -0.016f, 1e-6f);
    EXPECT_EQ(headless_recentre_count(), 2);

    // Looking straight up stops at the limit with a defined view.
    viewCamera.pitch = 3.0f;
    frames(1);
    EXPECT_FLOAT_EQ(viewCamera.pitch, PITCH_LIMIT);
    EXPECT_NEAR(fpar[2].y, 1.0f, 1e-6f);
    EXPECT_FALSE(std::isnan(fpar[2].x));
}

TEST_F(Frame, EyeAndViewReachTheMirrors) {
    frames(1);
    Vec3 p = bodies[PLAYER_BODY].position;
    EXPECT_FLOAT_EQ(fpar[1].x, p.x);
    EXPECT_FLOAT_EQ(fpar[1].y, p.y + 2.5f);
    EXPECT_FLOAT_EQ(fpar[1].z, p.z);
    EXPECT_NEAR(fpar[2].z, 1.0f, 1e-6f);  // the first view looks along +z
    EXPECT_FLOAT_EQ(fpar[3].w, energy);
    EXPECT_EQ(fpar[0].y, 1080.0f);
    EXPECT_EQ(fpar[0].z, 720.0f);
    EXPECT_EQ(ballBlock.balls[1].position.w, 0.6f);
    EXPECT_EQ(ballBlock.balls[1].velocity.w, 0.6f);

    // In fly mode the eye is the free camera, which starts at (-5, 7, 0).
    headless_set_key(Key::F7, true);
    frames(1);
    EXPECT_EQ(fpar[1].x, -5.0f);
    EXPECT_EQ(fpar[1].y, 7.0f);
    EXPECT_EQ(fpar[1].z, 0.0f);
}

TEST_F(Frame, PickupsRegrowInExactly334Frames) {
    struct {
        float x;
        int slot;  // fpar[1].w holds pickup A's size, fpar[2].w pickup B's
    } pickups[] = {{20.0f, 1}, {-20.0f, 2}};
    for (const auto& pk : pickups) {
        SetUp();
        flyMode = true;  // no enemies
        bodies[PLAYER_BODY].position = {pk.x, 0.75f, 0};
        energy = 0.5f;
        frames(1);
        EXPECT_FLOAT_EQ(energy, 0.75f);
        EXPECT_EQ(fpar[pk.slot].w, 0.0f);
        int regrown = 0;
        for (int n = 1; n <= 400 && regrown == 0; ++n) {
            frames(1);
            if (energy != 0.75f) regrown = n;
        }
        EXPECT_EQ(regrown, 334) << pk.x;
        EXPECT_FLOAT_EQ(energy, 1.0f);
        EXPECT_EQ(fpar[pk.slot].w, 0.0f);  // taken again at once
    }
}

TEST_F(Frame, DrainedEnergyResetsPlayerEnemiesAndScore) {
    score = 3;
    energy = 0.05f;
    make_alive(2, {10, 5, 10});
    // One enemy shot sitting at the eye: -0.1 energy in step 11.
    Body& shot = bodies[FIRST_ENEMY_SHOT];
    shot.position = {0, 3.25f, -10};
    shot.gravity = false;
    shot.radius = 0.3f;
    shot.life = 1.0f;
    frames(1);
    EXPECT_EQ(energy, 1.0f);
    EXPECT_EQ(fpar[3].w, 1.0f);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(fpar[0].w, 3.0f);  // written before the reset
    EXPECT_EQ(bodies[PLAYER_BODY].position.x, 0.0f);
    EXPECT_EQ(bodies[PLAYER_BODY].position.y, 3.0f);
    EXPECT_EQ(bodies[PLAYER_BODY].position.z, -10.0f);
    for (const EnemyRecord& e : enemyRecords) EXPECT_EQ(e.state, 2.0f);
    EXPECT_EQ(shot.life, 0.0f);
    EXPECT_EQ(shot.radius, 0.0f);

    flyMode = true;  // keep new enemies out of the next frame
    frames(1);
    EXPECT_EQ(fpar[0].w, 0.0f);
    for (const EnemyRecord& e : enemyRecords) EXPECT_EQ(e.state, 0.0f);
}

TEST_F(Frame, LaserKillsIn20FramesAndTheBarShowsItOneFrameLate) {
    flyMode = true;  // eye at (-5, 7, 0), view along +z
    weapon() = 0.0f;
    occupy_enemy_shots();
    make_alive(0, {-5, 7, 10});   // ahead
    make_alive(1, {-5, 7, -10});  // straight behind: also in the beam
    make_alive(2, {-3, 7, 10});   // cos 0.981 off the line: missed
    make_alive(3, {-5, 7, 21});   // beyond 20: missed
    headless_set_key(Key::MouseLeft, true);
    frames(19);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(enemyRecords[i].state, 1.0f) << i;
    EXPECT_GT(enemyRecords[0].health, 0.0f);
    EXPECT_EQ(enemyRecords[2].health, 1.0f);
    EXPECT_EQ(enemyRecords[3].health, 1.0f);
    EXPECT_EQ(lightBlock.lights[2].color.w, 2.0f);

    frames(1);
    EXPECT_EQ(enemyRecords[0].state, 1.01f);
    EXPECT_EQ(enemyRecords[1].state, 1.01f);
    EXPECT_EQ(enemyRecords[0].health, 0.0f);
    EXPECT_EQ(enemyRecords[2].state, 1.0f);
    EXPECT_EQ(score, 2);
    EXPECT_EQ(fpar[0].w, 0.0f);
    // 20 frames at 0.003 each, 0.16 per kill, not clamped before the next frame.
    EXPECT_NEAR(energy, 1.0f - 20 * 0.003f + 2 * 0.16f, 1e-5f);
    EXPECT_NEAR(fpar[3].w, energy, 0.0f);

    frames(1);
    EXPECT_EQ(fpar[0].w, 2.0f);
}

TEST_F(Frame, BallKillsInTwoHitsAndFiresEvery12Frames) {
    flyMode = true;  // eye at (-5, 7, 0), view along +z
    occupy_enemy_shots();
    make_alive(0, {-5, 7, 6});
    headless_set_key(Key::MouseLeft, true);

    std::vector<int> launches;
    int firstHit = 0, kill = 0;
    for (int n = 1; n <= 30; ++n) {
        frames(1);
        if (kick() == 0.6f) launches.push_back(n);
        if (n == 1) {
            // Launched in step 19, after the ball mirror was filled.
            EXPECT_EQ(bodies[BALL_BODY].life, 1.0f);
            EXPECT_EQ(ballBlock.balls[BALL_BODY].velocity.z, 0.0f);
        }
        if (n == 2) {
            EXPECT_NEAR(ballBlock.balls[BALL_BODY].velocity.z, 60.0f, 1e-3f);
        }
        if (!firstHit && enemyRecords[0].health < 1.0f) {
            firstHit = n;
            EXPECT_NEAR(enemyRecords[0].health, 0.2f, 1e-6f);
            EXPECT_EQ(enemyRecords[0].state, 1.0f);
            EXPECT_EQ(bodies[BALL_BODY].life, 0.0f);
            EXPECT_EQ(bodies[BALL_BODY].radius, 0.0f);
        }
        if (!kill && enemyRecords[0].state != 1.0f) {
            kill = n;
            EXPECT_EQ(enemyRecords[0].state, 1.01f);
            EXPECT_EQ(score, 1);
            EXPECT_EQ(fpar[0].w, 1.0f);  // a shot's kill shows in the same frame
        }
    }
    EXPECT_EQ(launches, (std::vector<int>{1, 13, 25}));
    EXPECT_GT(firstHit, 1);
    EXPECT_LT(firstHit, 13);
    EXPECT_GT(kill, 13);
    EXPECT_LT(kill, 25);
}

TEST_F(Frame, EnemiesSpawnAtTheGeneratorsFixedSequence) {
    // The generator from 1 gives 41, 18467, 6334, 26500, ...: slot 0 draws 41
    // (below 0.05 x 32767) and takes (18467 mod 5, 6334 mod 2, 26500 mod 5)
    // = (2, 0, 0) -> (0, 5, -20). The next draws below 1638 are 491 for slot 5
    // in frame 2 and 153 for slot 3 in frame 3.
    struct {
        int slot;
        int frame;
        Vec3 position;
    } spawns[] = {{0, 1, {0, 5, -20}}, {5, 2, {-20, 5, 0}}, {3, 3, {0, 5, -10}}};
    frames(3);
    for (const auto& s : spawns) {
        const EnemyRecord& e = enemyRecords[s.slot];
        EXPECT_EQ(e.position.x, s.position.x) << s.slot;
        EXPECT_EQ(e.position.y, s.position.y) << s.slot;
        EXPECT_EQ(e.position.z, s.position.z) << s.slot;
        // Appearing from 0.01, +0.1 per later frame.
        EXPECT_NEAR(e.state, 0.01f + 0.1f * static_cast<float>(3 - s.frame), 1e-6f) << s.slot;
    }
    for (int i : {1, 2, 4, 6, 7}) EXPECT_EQ(enemyRecords[i].state, 0.0f) << i;
}

TEST_F(Frame, BackgroundWindowSkipsInputButNotFireSelectOrF7) {
    HeadlessInput in = headless_input();
    in.foreground = false;
    for (Key k : {Key::W, Key::Left, Key::Up, Key::C, Key::Space, Key::F7, Key::MouseLeft})
        in.keys[static_cast<int>(k)] = true;
    in.mouse_dx = 30;
    headless_set_input(in);
    bodies[PLAYER_BODY].position = {5, 0.75f, -10};
    frames(2);
    EXPECT_TRUE(flyMode);                     // F7
    EXPECT_EQ(bodies[BALL_BODY].life, 1.0f);  // fired in frame 1
    EXPECT_EQ(viewCamera.yaw, 1.570795f);     // no turning
    EXPECT_EQ(viewCamera.pitch, 0.0f);
    EXPECT_EQ(viewCamera.timeScale, 1.0f / 60.0f);             // never set
    EXPECT_EQ(bodies[PLAYER_BODY].position.x, 5.0f);           // no C
    EXPECT_NEAR(bodies[PLAYER_BODY].velocity.z, 0.0f, 1e-4f);  // no W
    EXPECT_EQ(headless_recentre_count(), 0);

    headless_set_key(Key::Digit2, true);
    frames(1);
    EXPECT_EQ(weapon(), 0.0f);
    EXPECT_EQ(kick(), -0.5f);
}

TEST(Combat, NextRandomStartsFromOne) {
    fresh_game_state();
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected) EXPECT_EQ(next_random(), e);
    fresh_game_state();
    EXPECT_EQ(next_random(), 41);
}

TEST(Combat, WeaponSwitchSetsTheDelayOnlyOnAChange) {
    struct {
        float weaponBefore;
        std::vector<Key> keys;
        float weaponAfter, kickAfter;
    } cases[] = {
        {1, {Key::Digit2}, 0, -0.5f},
        {0, {Key::Digit2}, 0, 0.25f},  // already the laser: kick untouched
        {0, {Key::Digit1}, 1, -0.5f},
        {0, {Key::Digit1, Key::Digit2}, 1, -0.5f},  // both: the ball gun wins
        {1, {Key::Digit1, Key::Digit2}, 1, -0.5f},
    };
    for (const auto& c : cases) {
        fresh_game_state();
        weapon() = c.weaponBefore;
        kick() = 0.25f;
        FrameInput input{};
        for (Key k : c.keys) input.keys |= static_cast<std::uint16_t>(1u << static_cast<int>(k));
        weapon_select(input);
        EXPECT_EQ(weapon(), c.weaponAfter);
        EXPECT_EQ(kick(), c.kickAfter);
    }
    fresh_game_state();
}

TEST(Combat, EnemyLifecycleAndFire) {
    fresh_game_state();
    const Vec3 eye{0, 3, 0};
    enemyRecords[0].state = 0.01f;
    enemyRecords[0].health = 0.0f;
    enemyRecords[0].position = {0, 3, 10};
    for (int n = 1; n <= 9; ++n) enemies_update(eye);
    EXPECT_LT(enemyRecords[0].state, 1.0f);
    enemies_update(eye);
    EXPECT_EQ(enemyRecords[0].state, 1.0f);  // alive after 10 updates
    EXPECT_EQ(enemyRecords[0].health, 1.0f);
    EXPECT_EQ(bodies[FIRST_ENEMY_SHOT].life, 0.0f);  // not in the same update

    enemies_update(eye);
    const Body& shot = bodies[FIRST_ENEMY_SHOT];
    EXPECT_EQ(shot.life, 1.0f);
    EXPECT_FALSE(shot.gravity);
    EXPECT_EQ(shot.bounce, 1.0f);
    EXPECT_EQ(shot.radius, 0.3f);
    EXPECT_FLOAT_EQ(shot.position.z, 8.0f);  // 2 from the enemy towards the eye
    EXPECT_FLOAT_EQ(shot.velocity.z, -30.0f);
    EXPECT_EQ(bodies[FIRST_ENEMY_SHOT + 1].life, 0.0f);  // one shot per update

    // With all twelve shot bodies in use there is no shot.
    for (int i = FIRST_ENEMY_SHOT; i < BODY_COUNT; ++i) bodies[i].life = 0.5f;
    enemies_update(eye);
    for (int i = FIRST_ENEMY_SHOT; i < BODY_COUNT; ++i) EXPECT_EQ(bodies[i].life, 0.5f);

    // Cleared: removed, then free at the next update.
    enemies_reset();
    EXPECT_EQ(enemyRecords[0].state, 2.0f);
    enemies_update(eye);
    EXPECT_EQ(enemyRecords[0].state, 0.0f);
    fresh_game_state();
}

TEST(Combat, PlayerShotIsUsedUpByAnyRecordWithinReach) {
    fresh_game_state();
    Body& ball = bodies[BALL_BODY];
    ball.life = 1.0f;
    ball.radius = 0.5f;
    ball.position = {0, 5, 0};
    enemyRecords[0].position = {0, 5, 2.4f};  // a free slot's stale position
    enemyRecords[1].position = {0, 5, -2.4f};
    enemyRecords[1].state = 1.0f;
    ShotHits r = shots_hit({0, 50, 0});
    EXPECT_EQ(r.kills, 0);
    EXPECT_EQ(ball.life, 0.0f);
    EXPECT_EQ(ball.radius, 0.0f);
    EXPECT_EQ(enemyRecords[0].health, 1.0f);           // free: no damage
    EXPECT_NEAR(enemyRecords[1].health, 0.2f, 1e-6f);  // the loop goes on after a hit
    fresh_game_state();
}

}  // namespace
