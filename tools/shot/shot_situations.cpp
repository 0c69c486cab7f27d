#include "tools/shot/shot_situations.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/world.h"
#include "params/shader_params.h"
#include "platform/headless/headless.h"
#include "tools/shot/shot_capture.h"

const ShotKeySpan shotWalkKeys[3] = {
    {Key::Down, 20, 66}, {Key::Digit2, 70, 70}, {Key::MouseLeft, 85, 99}};

void shot_keys_for_frame(const ShotKeySpan* spans, int count, int frame) {
    HeadlessInput input = headless_input();
    std::fill(std::begin(input.keys), std::end(input.keys), false);
    for (int i = 0; i < count; ++i) {
        if (frame >= spans[i].from && frame <= spans[i].to) {
            input.keys[static_cast<int>(spans[i].key)] = true;
        }
    }
    headless_set_input(input);
}

namespace {

constexpr float kAlongZ = 1.570795f;  // yaw looking along +z

// One game frame at elapsed ms, not drawn; its shader parameters stay for the draw.
std::int32_t settle(std::int32_t elapsed) {
    shot_frame(elapsed, false, nullptr);
    return elapsed;
}

std::int32_t fly(float x, float y, float z, float yaw, float pitch, std::int32_t elapsed) {
    shot_fresh_world();
    shot_fly_camera(x, y, z, yaw, pitch);
    return settle(elapsed);
}

// The walk up to and including frame last.
std::int32_t walk_to(int last) {
    shot_fresh_world();
    for (int frame = 0; frame <= last; ++frame) {
        shot_keys_for_frame(shotWalkKeys, 3, frame);
        shot_frame(frame * SHOT_WALK_STEP_MS, false, nullptr);
    }
    return last * SHOT_WALK_STEP_MS;
}

// A sphere body with a position and radius, copied into the ball block.
void place_body(int index, float x, float y, float z, float radius) {
    bodies[index].position = Vec3{x, y, z};
    bodies[index].radius = radius;
    bodies[index].life = 1.0f;
}

std::int32_t spawn() {
    shot_fresh_world();
    return settle(0);
}

std::int32_t pool() {
    return fly(0.0f, 5.0f, -6.0f, kAlongZ, -0.7f, 1000);
}

std::int32_t enemies() {
    const std::int32_t t = fly(0.0f, 3.5f, -10.0f, kAlongZ, 0.0f, 500);
    for (int i = 0; i < 3; ++i)
        shot_set_enemy(i, -3.0f + 3.0f * static_cast<float>(i), 3.0f, 0.0f, 1.0f);
    return t;
}

std::int32_t walk_look_down() {
    return walk_to(50);
}

std::int32_t walk_firing() {
    return walk_to(SHOT_WALK_FRAMES - 1);
}

// Player balls (radius 0.5) and enemy shots of several sizes between the
// camera and two enemies.
std::int32_t shots() {
    const std::int32_t t = fly(0.0f, 3.0f, -12.0f, kAlongZ, 0.0f, 2300);
    place_body(1, -1.0f, 2.5f, -6.0f, 0.5f);
    place_body(2, 1.5f, 3.5f, -3.0f, 0.5f);
    place_body(3, 0.0f, 4.0f, 0.0f, 0.5f);
    place_body(4, -2.0f, 3.0f, 2.0f, 0.3f);
    place_body(5, 2.0f, 2.5f, 4.0f, 0.4f);
    place_body(6, 0.5f, 5.0f, 6.0f, 0.25f);
    place_body(7, 3.0f, 3.0f, -2.0f, 0.35f);
    fill_ball_block();
    shot_set_enemy(0, -4.0f, 3.0f, 8.0f, 1.0f);
    shot_set_enemy(1, 4.0f, 3.0f, 8.0f, 1.0f);
    return t;
}

// One enemy half grown, one half way through dying, close to the camera.
std::int32_t enemy_states() {
    const std::int32_t t = fly(0.0f, 3.0f, -10.0f, kAlongZ, 0.0f, 3100);
    shot_set_enemy(0, -1.6f, 3.0f, -6.0f, 0.5f);
    shot_set_enemy(1, 1.6f, 3.0f, -6.0f, 1.5f);
    return t;
}

// The laser gun firing at an enemy: beam and flickering light.
std::int32_t laser() {
    shot_fresh_world();
    shot_fly_camera(1.0f, 3.0f, -12.0f, kAlongZ, 0.0f);
    shot_set_weapon(0.0f);
    shot_set_enemy(0, 2.0f, 3.0f, 2.0f, 1.0f);
    const ShotKeySpan fire[] = {{Key::MouseLeft, 0, 3}};
    for (int frame = 0; frame <= 3; ++frame) {
        shot_keys_for_frame(fire, 1, frame);
        shot_frame(4000 + frame * SHOT_WALK_STEP_MS, false, nullptr);
    }
    return 4000 + 3 * SHOT_WALK_STEP_MS;
}

// Enemies above the pool, mirrored in it.
std::int32_t pool_enemies() {
    const std::int32_t t = fly(0.0f, 6.0f, -8.0f, kAlongZ, -0.55f, 5200);
    shot_set_enemy(0, -2.0f, 3.0f, 0.0f, 1.0f);
    shot_set_enemy(1, 2.5f, 4.5f, 1.0f, 1.0f);
    shot_set_enemy(2, 0.0f, 2.0f, 3.0f, 1.0f);
    return t;
}

std::int32_t win() {
    shot_fresh_world();
    shot_set_score(25);
    return settle(300);  // the letters' pulse near its peak
}

std::int32_t high() {
    return fly(20.0f, 45.0f, -50.0f, 1.9f, -0.75f, 6100);
}

std::int32_t sky() {
    return fly(0.0f, 3.0f, 0.0f, kAlongZ, 1.55f, 7300);
}

std::int32_t wall() {
    return fly(0.0f, 3.0f, 33.3f, kAlongZ, 0.0f, 8000);
}

}  // namespace

const ShotSituation shotSituations[] = {
    {"spawn", spawn, 1.0f},
    {"pool", pool, 1.0f},
    {"enemies", enemies, 1.0f},
    {"walk_look_down", walk_look_down, 1.0f},
    {"walk_firing", walk_firing, 1.0f},
    {"shots", shots, 1.0f},
    {"enemy_states", enemy_states, 1.0f},
    {"laser", laser, 1.0f},
    {"pool_enemies", pool_enemies, 1.0f},
    {"win", win, 1.0f},
    {"high", high, 1.0f},
    {"sky", sky, 1.0f},
    {"wall", wall, 1.0f},
    // The small scene images a slow machine draws, where the post pass's
    // share of the frame is largest.
    {"spawn_quarter", spawn, 0.25f},
    {"laser_half", laser, 0.5f},
};
const int shotSituationCount = static_cast<int>(std::size(shotSituations));

const ShotSituation* shot_find_situation(const char* name) {
    for (const ShotSituation& s : shotSituations) {
        if (std::strcmp(s.name, name) == 0) return &s;
    }
    return nullptr;
}
