// One game frame without drawing, in a quiet and in a busy scene.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "game/frame.h"
#include "game/world.h"
#include "platform/headless/headless.h"

namespace {

constexpr std::int32_t kFrameMs = 16;

// Runs frames in fly mode (no enemies appear) until the falling bodies rest.
std::int32_t settle(int frames) {
    bool wasFlying = flyMode;
    flyMode = true;
    std::int32_t elapsed = kFrameMs;
    for (int i = 0; i < frames; ++i, elapsed += kFrameMs) game_frame(elapsed, input_take_live());
    flyMode = wasFlying;
    return elapsed - kFrameMs;
}

// Player standing on the hall floor, the other bodies at rest, no enemies.
void quiet_scene() {
    world_reset_defaults();
    headless_input_reset();
    game_init();
    bodies[PLAYER_BODY].position = {0, 0.75f, -10};
    settle(600);
}

// Eight alive enemies, all twelve enemy shots flying at 30 and rebounding, the
// ball in flight, and the player walking into the outer wall.
void busy_scene() {
    world_reset_defaults();
    headless_input_reset();
    game_init();
    bodies[PLAYER_BODY].position = {33.4f, 0.75f, 0};
    settle(200);

    const Vec3 enemyAt[ENEMY_COUNT] = {{-20, 5, -20}, {0, 17, -20}, {20, 5, -20}, {-20, 17, 0},
                                       {20, 5, 10},   {-10, 5, 10}, {10, 17, 20}, {-20, 5, 20}};
    for (int i = 0; i < ENEMY_COUNT; ++i) {
        enemyRecords[i] = EnemyRecord{enemyAt[i], {0, 0, 0}, 1.0f, 1.0f};
    }
    for (int i = FIRST_ENEMY_SHOT; i < BODY_COUNT; ++i) {
        float a = 0.9f * static_cast<float>(i), b = 0.35f * static_cast<float>(i % 5) - 0.7f;
        Body& s = bodies[i];
        s.position = {-15.0f + 2.5f * static_cast<float>(i),
                      2.0f + static_cast<float>(i % 4) * 3.0f,
                      static_cast<float>(i % 3) * 6.0f - 6.0f};
        s.velocity =
            Vec3{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)} * 30.0f;
        s.radius = 0.3f;
        s.bounce = 1.0f;
        s.gravity = false;
        s.life = 1.0f;
    }
    Body& ball = bodies[BALL_BODY];
    ball.position = {0, 6, -8};
    ball.velocity = {25, 10, 40};
    ball.radius = 0.5f;
    ball.life = 1.0f;

    flyMode = false;
    viewCamera.yaw = 0.0f;  // facing +x, the wall 1.1 ahead of the body
    headless_set_key(Key::W, true);
}

// Replays `cycle` consecutive frames from the scene's snapshot, over and over.
void run_scene(benchmark::State& state, void (*scene)(), int cycle) {
    scene();
    WorldSnapshot start;
    world_save(&start);
    const std::int32_t t0 = start.prevTime;
    const FrameInput input = input_take_live();
    int frame = 0;
    for (auto _ : state) {
        if (frame == cycle) {
            world_load(start);
            frame = 0;
        }
        ++frame;
        game_frame(t0 + frame * kFrameMs, input);
    }
    headless_input_reset();
}

// The quiet frame is replayed from the same state every time, so no enemy
// ever appears in it.
void BM_QuietFrame(benchmark::State& state) {
    run_scene(state, quiet_scene, 1);
}

// 48 frames of the busy scene: every shot keeps flying (life 1 - 48 x 0.02).
void BM_BusyFrame(benchmark::State& state) {
    run_scene(state, busy_scene, 48);
}

BENCHMARK(BM_QuietFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
