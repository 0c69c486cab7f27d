#include "game/frame.h"

#include <algorithm>
#include <cmath>

#include "game/camera.h"
#include "game/collision.h"
#include "game/combat.h"
#include "game/controls.h"
#include "game/hooks.h"
#include "game/input.h"
#include "game/physics.h"
#include "game/world.h"

namespace {

constexpr Vec3 UP{0.0f, 1.0f, 0.0f};
constexpr std::int32_t SONG_LOOP_MS = 60000;
constexpr float EYE_HEIGHT = 2.5f;  // above the player body's centre
constexpr Vec3 PLAYER_START{0.0f, 1.0f, -10.0f};
constexpr Vec3 PLAYER_RESPAWN{0.0f, 3.0f, -10.0f};
constexpr float START_TURN = 1.570795f;  // a quarter turn: the first view looks along +z

// Input.
constexpr float RUN_SPEED = 0.8f, WALK_SPEED = 0.15f;  // free-flight speeds
constexpr float GROUND_ACCEL = 0.25f, AIR_ACCEL = 0.06f;
constexpr float JUMP_SPEED = 16.0f, JUMP_MAX_RISE = 12.0f;
constexpr float MOUSE_TURN = 0.1f;
// Controller sticks: a radial dead zone (XInput's own for the left stick),
// then full deflection walks as one key does and turns 2.5 rad/s of yaw and
// 1.5 rad/s of pitch (the arrows: 1 and 0.5).
constexpr float PAD_DEAD_ZONE = 0.24f;
constexpr float PAD_YAW = 5.0f, PAD_PITCH = 3.0f;

// Energy, pickups, weapons.
constexpr float KILL_ENERGY = 0.2f, HIT_ENERGY = 0.1f;
constexpr float PICKUP_GROWTH = 0.003f;  // per frame: back to full 334 frames after taken
constexpr float PICKUP_ENERGY = 0.25f;
constexpr float PICKUP_X = 20.0f, PICKUP_REACH = 1.0f, PICKUP_TOP = 2.0f;
constexpr float SPAWN_CHANCE = 0.05f;
constexpr float SPIN_RATE = 0.07f;
constexpr float KICK_DECAY = 0.3f;
constexpr float LIGHT_FADE = 0.6f;
constexpr int AIM_STEPS = 100;
constexpr float AIM_RADIUS = 0.5f, AIM_LIMIT = 12.0f;

Body& player() {
    return bodies[PLAYER_BODY];
}

// Restarts the song whenever elapsed passes a whole minute.
void music_loop(std::int32_t elapsed) {
    if (elapsed % SONG_LOOP_MS < prevTime % SONG_LOOP_MS) game_call_music_restart_hook();
}

void measure_frame_time(std::int32_t elapsed) {
    if (prevTime > 0) {
        // Modular difference: correct across a wrap of the millisecond counter.
        auto delta = static_cast<std::uint32_t>(elapsed) - static_cast<std::uint32_t>(prevTime);
        frameTime = static_cast<float>(static_cast<std::int32_t>(delta));
    }
    prevTime = elapsed;
}

struct Stick {
    float x, y;  // -1 ... 1 each, x right, y forward (up on the stick)
};

// A stick outside the dead zone, its deflection rescaled to start at 0 there.
Stick pad_stick(std::int16_t raw_x, std::int16_t raw_y) {
    const float x = std::max(static_cast<float>(raw_x) / 32767.0f, -1.0f);
    const float y = -std::max(static_cast<float>(raw_y) / 32767.0f, -1.0f);
    const float m = std::sqrt(x * x + y * y);
    if (m <= PAD_DEAD_ZONE) return {0.0f, 0.0f};
    const float scaled = std::min((m - PAD_DEAD_ZONE) / (1.0f - PAD_DEAD_ZONE), 1.0f);
    return {x / m * scaled, y / m * scaled};
}

void toggle_fly_mode(const FrameInput& in) {
    if (input_key_down(in, Key::F7) && !f7WasDown) flyMode = !flyMode;
    f7WasDown = input_key_down(in, Key::F7);
}

void fly_input(const FrameInput& in, const Stick& walk) {
    if (walk.y != 0.0f) camera_move_forward(walk.y);
    if (walk.x != 0.0f) camera_strafe(walk.x);
    if (input_key_down(in, Key::W)) camera_move_forward(1.0f);
    if (input_key_down(in, Key::S)) camera_move_forward(-1.0f);
    if (input_key_down(in, Key::A)) camera_strafe(-1.0f);
    if (input_key_down(in, Key::D)) camera_strafe(1.0f);
    if (input_key_down(in, Key::Space)) camera_move_up(0.75f);
    if (input_key_down(in, Key::Ctrl)) camera_move_up(-0.75f);
}

Vec3 walk_forward() {
    Vec3 d = camera_direction();
    return vec_normalize(Vec3{d.x, 0.0f, d.z});
}

Vec3 walk_side() {
    return vec_normalize(vec_cross(camera_direction(), UP));
}

// Steers the player body. On the ground the walking velocity is rebuilt from
// the keys every frame; in the air it accumulates. Rates are per millisecond.
// The left stick adds its deflection as a fraction of a key's push.
void walk_input(const FrameInput& in, float accel, const Stick& walk) {
    Body& b = player();
    bool w = input_key_down(in, Key::W), s = input_key_down(in, Key::S);
    bool a = input_key_down(in, Key::A), d = input_key_down(in, Key::D);
    const bool stick = walk.x != 0.0f || walk.y != 0.0f;
    if ((w || s || a || d || stick) && b.grounded) {
        b.velocity.x = 0.0f;
        b.velocity.z = 0.0f;
    }
    if (input_key_down(in, Key::Ctrl)) accel *= 0.5f;
    if (w) b.velocity += walk_forward() * (accel * frameTime);
    if (s) b.velocity += walk_forward() * (accel * -frameTime);
    if (a) b.velocity += walk_side() * (accel * -frameTime);
    if (d) b.velocity += walk_side() * (accel * frameTime);
    if (walk.y != 0.0f) b.velocity += walk_forward() * (accel * frameTime * walk.y);
    if (walk.x != 0.0f) b.velocity += walk_side() * (accel * frameTime * walk.x);
    if (input_key_down(in, Key::Space) && b.grounded && b.velocity.y < JUMP_MAX_RISE)
        b.velocity.y += JUMP_SPEED;
}

// Mouse look from the cursor's offset to the client centre (taken with the
// frame's input): one pixel turns 0.001 x timeScale x sensitivity radians.
// An unreadable cursor skips it.
void mouse_look(const FrameInput& in) {
    if (!in.mouse_read) return;
    const GameControls& c = game_controls();
    const float up = static_cast<float>(c.invert_look ? in.mouse_dy : -in.mouse_dy);
    camera_turn_yaw(static_cast<float>(in.mouse_dx) * MOUSE_TURN * c.look_sensitivity);
    camera_turn_pitch(up * MOUSE_TURN * c.look_sensitivity);
}

// The right stick turns like the arrow keys, faster, scaled by the look
// sensitivity and flipped by the inverted look.
void pad_look(const Stick& look) {
    const GameControls& c = game_controls();
    if (look.x != 0.0f) camera_turn_yaw(look.x * PAD_YAW * c.look_sensitivity);
    if (look.y != 0.0f) {
        camera_turn_pitch((c.invert_look ? -look.y : look.y) * PAD_PITCH * c.look_sensitivity);
    }
}

void apply_input(const FrameInput& in) {
    viewCamera.speed = input_key_down(in, Key::Shift) ? RUN_SPEED : WALK_SPEED;
    viewCamera.timeScale = frameTime * 0.05f;
    float accel = player().grounded ? GROUND_ACCEL : AIR_ACCEL;
    const PadState& pad = in.pad;
    const Stick walk = pad.connected ? pad_stick(pad.left_x, pad.left_y) : Stick{0.0f, 0.0f};
    const Stick look = pad.connected ? pad_stick(pad.right_x, pad.right_y) : Stick{0.0f, 0.0f};

    if (flyMode) {
        fly_input(in, walk);
    } else {
        walk_input(in, accel, walk);
    }
    pad_look(look);

    if (input_key_down(in, Key::Left)) camera_turn_yaw(-2.0f);
    if (input_key_down(in, Key::Right)) camera_turn_yaw(2.0f);
    if (input_key_down(in, Key::Down)) camera_turn_pitch(-1.0f);
    if (input_key_down(in, Key::Up)) camera_turn_pitch(1.0f);
    if (input_key_down(in, Key::C)) player().position = PLAYER_START;
    mouse_look(in);
}

// Takes a full pickup at (x, ., 0) when the player body stands in it.
void take_pickup(float& size, float x) {
    const Vec3 p = player().position;
    float dx = p.x - x, dz = p.z;
    if (std::sqrt(dx * dx + dz * dz) < PICKUP_REACH && p.y < PICKUP_TOP && size == 1.0f) {
        energy = std::min(energy + PICKUP_ENERGY, 1.0f);
        size = 0.0f;
    }
}

void pickups() {
    pickupSizeA() = std::min(pickupSizeA() + PICKUP_GROWTH, 1.0f);
    pickupSizeB() = std::min(pickupSizeB() + PICKUP_GROWTH, 1.0f);
    fpar[0].w = static_cast<float>(score);
    take_pickup(pickupSizeA(), PICKUP_X);
    take_pickup(pickupSizeB(), -PICKUP_X);
}

// Out of energy: back to the start with full energy, no enemies and no score.
void reset_if_drained() {
    energy = std::min(energy, 1.0f);
    if (energy <= 0.0f) {
        energy = 1.0f;
        player().position = PLAYER_RESPAWN;
        enemies_reset();
        score = 0;
    }
}

}  // namespace

void game_init() {
    shader_params_init();
    const Vec3 shotStarts[3] = {{-8.0f, 10.0f, 0.0f}, {-6.0f, 10.0f, 0.0f}, {-4.0f, 10.0f, 0.0f}};
    const float shotRadii[3] = {0.6f, 0.7f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        bodies[FIRST_PLAYER_SHOT + i].position = shotStarts[i];
        bodies[FIRST_PLAYER_SHOT + i].radius = shotRadii[i];
    }
    for (int i = 0; i < ENEMY_COUNT; ++i) {
        enemyRecords[i].position = Vec3{-10.0f + 2.0f * static_cast<float>(i), 10.0f, 0.0f};
        enemyRecords[i].state = 0.0f;
    }
    player().radius = 1.0f;
    player().bounce = 0.0f;
    player().walker = true;
    player().position = PLAYER_START;
    viewCamera.yaw += START_TURN;
}

void game_frame(std::int32_t elapsed, const FrameInput& input) {
    music_loop(elapsed);
    measure_frame_time(elapsed);
    toggle_fly_mode(input);

    physics_step(frameTime * 0.001f);
    fill_ball_block();
    if (player().grounded) player().velocity.y = 0.0f;

    if (input.foreground) apply_input(input);

    Vec3 eye = flyMode ? viewCamera.position : player().position + Vec3{0.0f, EYE_HEIGHT, 0.0f};
    Vec3 view = camera_direction();
    fpar[1] = Vec4{eye.x, eye.y, eye.z, fpar[1].w};
    fpar[2] = Vec4{view.x, view.y, view.z, fpar[2].w};

    enemies_update(eye);
    ShotHits shots = shots_hit(eye);
    score += shots.kills;
    energy = energy + KILL_ENERGY * static_cast<float>(shots.kills) -
             HIT_ENERGY * static_cast<float>(shots.hits);

    pickups();
    if (!flyMode) enemies_spawn(SPAWN_CHANCE);

    spin() += SPIN_RATE;
    kick() = kick() - kick() * KICK_DECAY;

    float aimDistance = march_sphere(eye, view, AIM_STEPS, AIM_RADIUS, AIM_LIMIT).distance;
    weapon_select(input);
    reset_if_drained();
    lightBlock.lights[WEAPON_LIGHT].color.w *= LIGHT_FADE;
    if (input_key_down(input, Key::MouseLeft)) weapon_fire(eye, view, aimDistance);
    fpar[3].w = energy;
}

void intro_frame(std::int32_t elapsed, const FrameInput& input) {
    game_frame(elapsed, input);
    game_call_draw_hook(elapsed);
}
