/*
 * Runs one frame of combat: weapon choice and firing, enemy life cycles and spawning, and shots
 * hitting enemies or the eye. Weapon state lives in weapon() and kick(), enemies in enemyRecords,
 * and shots in bodies. An enemy's state goes 0 free, 0.01 to 1 appearing, 1 alive, 1.01 to 2
 * dying, 2 removed, then 0 again. Laser kills change score and energy here; ball kills and hits on
 * the eye go back to the caller.
 */
#include "game/combat.h"

#include <algorithm>
#include <cmath>

#include "game/input.h"
#include "game/world.h"

namespace {

constexpr Vec3 UP{0.0f, 1.0f, 0.0f};

// Weapons.
constexpr float SWITCH_KICK = -0.5f;   // the new weapon is ready 11 frames later
// kick shrinks by 30% a frame in game_frame, so 0.6 × 0.7^n first drops below BALL_READY at n =
// 12, and the switch kick −0.5 needs 11 frames.
constexpr float BALL_KICK = 0.6f;      // one ball every 12 frames
constexpr float BALL_READY = 0.01f;    // |kick| below this
// The ball kick is positive, so it never delays the laser; only the negative switch kick does.
constexpr float LASER_READY = -0.01f;  // kick above this
constexpr float BALL_SPEED = 60.0f;
constexpr float BALL_COST = 0.07f;
constexpr float LASER_COST = 0.003f;  // per frame of fire
constexpr float LASER_KILL_BONUS = 0.16f;
constexpr float LASER_REACH = 20.0f;
constexpr float LASER_COS = 0.99f;
constexpr float LASER_DAMAGE = 0.05f;  // 20 frames kill
constexpr float LASER_SPIN = 0.3f;

// Enemies and their shots.
constexpr float ALIVE = 1.0f;
constexpr float REMOVED = 2.0f;
constexpr float APPEARING = 0.01f;
constexpr float DYING = 1.01f;
constexpr float STATE_RATE = 0.1f;  // appearing and dying take 10 frames
constexpr float BALL_HIT_RADIUS = 2.5f;
constexpr float BALL_DAMAGE = 0.8f;  // two hits kill
constexpr float SHOT_SPEED = 30.0f;
constexpr float SHOT_LAUNCH_DISTANCE = 2.0f;
constexpr float SHOT_RADIUS = 0.3f;
constexpr float SHOT_DECAY = 0.02f;  // life per frame
constexpr float SHOT_HIT_RADIUS = 1.0f;

// Takes damage from an alive enemy; a kill sets it dying.
int damage_enemy(EnemyRecord& e, float damage) {
    // The kill test runs in every state, but a kill sets health to 0, so later hits do not count
    // it again. E.g. a ball: 1 → 0.2 → −0.6, killed on the second hit.
    if (e.state == ALIVE) e.health -= damage;
    if (e.health < 0.0f) {
        e.health = 0.0f;
        e.state = DYING;
        return 1;
    }
    return 0;
}

void fire_ball(Vec3 eye, Vec3 view) {
    Body& ball = bodies[BALL_BODY];
    ball.position = eye + view * 0.5f + vec_cross(view, UP) * 0.5f;
    ball.velocity = view * BALL_SPEED;
    ball.life = 1.0f;
    weapon() = 1.0f;
    kick() = BALL_KICK;
    // Muzzle flash one unit ahead, without flicker.
    Vec3 flash = eye + view;
    lightBlock.lights[WEAPON_LIGHT].color = Vec4{0.5f, 0.3f, 0.2f, 1.0f};
    lightBlock.lights[WEAPON_LIGHT].position = Vec4{flash.x, flash.y, flash.z, 0.0f};
    energy -= BALL_COST;
}

void fire_laser(Vec3 eye, Vec3 view, float aimDistance) {
    // Every kill this frame scores and refunds 0.16 energy; one kill nets 0.16 − 0.003 = 0.157.
    int kills = laser_hit(view, eye);
    weapon() = 0.0f;
    score += kills;
    // A flickering light where the aim ray meets the arena.
    Vec3 spot = eye + view * aimDistance;
    lightBlock.lights[WEAPON_LIGHT].position = Vec4{spot.x, spot.y, spot.z, 1.0f};
    lightBlock.lights[WEAPON_LIGHT].color = Vec4{0.8f, 0.8f, 1.2f, 2.0f};
    spin() += LASER_SPIN;
    energy = energy + LASER_KILL_BONUS * static_cast<float>(kills) - LASER_COST;
}

// One coordinate of the spawn grid: base + step x (r mod count).
float grid(int r, int count, float step, float base) {
    // r comes from next_random, so it is never negative. E.g. r = 7, count 5, step 10, base −20
    // gives 2 × 10 − 20 = 0; x and z land on −20 … 20, y on 5 or 17.
    return static_cast<float>(r % count) * step + base;
}

void enemy_fire(const EnemyRecord& e, Vec3 eye) {
    // Takes the first enemy-shot slot with no life; when all are in flight the enemy does not fire
    // this frame.
    for (int i = FIRST_ENEMY_SHOT; i < BODY_COUNT; ++i) {
        Body& shot = bodies[i];
        if (shot.life != 0.0f) continue;
        // n points from the eye to the enemy, so the shot starts 2 units from the enemy toward the
        // eye and flies straight at the eye's current place.
        Vec3 n = vec_normalize(e.position - eye);
        shot.gravity = false;
        shot.bounce = 1.0f;
        shot.velocity = n * -SHOT_SPEED;
        shot.position = e.position - n * SHOT_LAUNCH_DISTANCE;
        shot.radius = SHOT_RADIUS;
        shot.life = 1.0f;
        return;
    }
}

}  // namespace

void weapon_select(const FrameInput& input) {
    // Digit2 is handled first, so Digit1 overrides it. Choosing the current weapon again leaves
    // kick alone.
    if (input_key_down(input, Key::Digit2)) {
        if (weapon() != 0.0f) kick() = SWITCH_KICK;
        weapon() = 0.0f;
    }
    if (input_key_down(input, Key::Digit1)) {
        if (weapon() != 1.0f) kick() = SWITCH_KICK;
        weapon() = 1.0f;
    }
}

void weapon_fire(Vec3 eye, Vec3 view, float aimDistance) {
    if (weapon() > 0.5f) {
        if (std::fabs(kick()) < BALL_READY) fire_ball(eye, view);
    } else if (kick() > LASER_READY) {
        fire_laser(eye, view, aimDistance);
    }
}

// |cos| above 0.99 means an angle under about 8 degrees from the view line.
int laser_hit(Vec3 view, Vec3 eye) {
    int kills = 0;
    for (EnemyRecord& e : enemyRecords) {
        Vec3 rel = eye - e.position;
        if (vec_length(rel) < LASER_REACH &&
            std::fabs(vec_dot(view, vec_normalize(rel))) > LASER_COS)
            kills += damage_enemy(e, LASER_DAMAGE);
    }
    return kills;
}

void enemies_spawn(float p) {
    for (EnemyRecord& e : enemyRecords) {
        if (e.state != 0.0f) continue;
        // Every free slot draws once and spawns when r/32767 < p; p = 0.05 accepts r up to 1638.
        // The three position draws happen only on a spawn, so later draws depend on earlier
        // spawns.
        int r = next_random();
        if (static_cast<float>(r) * (1.0f / 32767.0f) < p) {
            int a = next_random();
            int b = next_random();
            int c = next_random();
            e.position =
                Vec3{grid(a, 5, 10.0f, -20.0f), grid(b, 2, 12.0f, 5.0f), grid(c, 5, 10.0f, -20.0f)};
            e.state = APPEARING;
        }
    }
}

void enemies_update(Vec3 eye) {
    for (EnemyRecord& e : enemyRecords) {
        // Appearing goes 0.01, 0.11 … 0.91, then 1.01 is clamped to exactly ALIVE on the 10th
        // update; health is reset to 1 only then.
        if (e.state > 0.0f && e.state < ALIVE) {
            e.state = std::min(e.state + STATE_RATE, ALIVE);
            if (e.state == ALIVE) e.health = 1.0f;
            continue;
        }
        if (e.state > ALIVE && e.state < REMOVED) {
            e.state = std::min(e.state + STATE_RATE, REMOVED);
            continue;
        }
        // A removed slot is freed here. The next check keeps it from firing, so alive enemies try
        // to fire on every update, limited only by free shot slots.
        if (e.state == REMOVED) e.state = 0.0f;
        if (e.state != 0.0f) enemy_fire(e, eye);
    }
}

ShotHits shots_hit(Vec3 eye) {
    ShotHits result{0, 0};
    for (int i = FIRST_PLAYER_SHOT; i < FIRST_ENEMY_SHOT; ++i) {
        Body& shot = bodies[i];
        if (shot.life == 0.0f) continue;
        // One ball can damage several enemies in the same frame.
        for (EnemyRecord& e : enemyRecords) {
            // A hit uses up the ball whatever the enemy's state; only an alive enemy takes damage.
            if (vec_length(shot.position - e.position) < BALL_HIT_RADIUS) {
                shot.life = 0.0f;
                shot.radius = 0.0f;
                result.kills += damage_enemy(e, BALL_DAMAGE);
            }
        }
    }
    for (int i = FIRST_ENEMY_SHOT; i < BODY_COUNT; ++i) {
        Body& shot = bodies[i];
        if (shot.life == 0.0f) continue;
        // At 0.02 a frame, a shot that reaches nothing frees its slot after 50 frames.
        shot.life = std::max(shot.life - SHOT_DECAY, 0.0f);
        if (vec_length(shot.position - eye) < SHOT_HIT_RADIUS) {
            ++result.hits;
            shot.radius = 0.0f;
            shot.life = 0.0f;
        }
    }
    return result;
}

void enemies_reset() {
    // Dying enemies jump straight to removed; no slot can spawn until the next enemies_update
    // frees them.
    for (EnemyRecord& e : enemyRecords) e.state = REMOVED;
}

int next_random() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}
