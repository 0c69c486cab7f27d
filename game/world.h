// The game's whole state: the 16 moving spheres, the 8 enemies, the view
// camera and the game scalars. Plain globals that live for the whole run; the
// renderer reads them and the frame writes them, both on the main thread.
#pragma once

#include <cstdint>

#include "game/vector.h"
#include "params/shader_params.h"

// One moving sphere under physics.
struct Body {
    Vec3 position;
    Vec3 velocity;  // units per second
    float radius;   // sphere radius for the collision march
    bool grounded;  // set by every physics step
    float bounce;   // share of the normal velocity kept at a contact: 0 slides, 1 rebounds
    bool walker;    // ground probe, jump pads and horizontal speed limit apply
    bool gravity;
    float life;  // shots: 0 = inactive, 1 at launch
};

// One enemy. state: 0 free, (0, 1) appearing, 1 alive, (1, 2) dying, 2 removed.
struct EnemyRecord {
    Vec3 position;  // centre; enemies never move
    Vec3 reserved;  // always zero
    float state;    // also the shader's size parameter
    float health;   // 1 when alive and unhurt
};

// The free-flight camera and the view angles (radians) of both modes.
struct ViewCamera {
    float pitch;
    float yaw;
    Vec3 position;    // free-flight position, kept between flights
    float timeScale;  // frame time (ms) x 0.05, set every frame before input
    float speed;      // free-flight speed, set every frame before input
};

// Every body is drawn as one ball and every enemy record as one enemy of the
// scene shader's blocks, so the counts are the mirrors'.
constexpr int BODY_COUNT = NR_BALLS;
constexpr int ENEMY_COUNT = NR_ENEMIES;

// Body roles.
constexpr int PLAYER_BODY = 0;
constexpr int BALL_BODY = 3;          // the ball gun's shot
constexpr int FIRST_PLAYER_SHOT = 1;  // bodies 1 ... 3
constexpr int FIRST_ENEMY_SHOT = 4;   // bodies 4 ... 15

extern Body bodies[BODY_COUNT];
extern EnemyRecord enemyRecords[ENEMY_COUNT];
extern ViewCamera viewCamera;

extern std::int32_t prevTime;  // elapsed ms passed to the previous frame, -1 before the first
extern float frameTime;        // ms between the last two frames
extern bool flyMode;           // free flight instead of walking
extern bool f7WasDown;         // F7 was down at the end of the previous frame
extern std::int32_t score;     // kills since the last reset
extern float energy;           // 0 ... 1

// State of the enemy-spawn random generator (1 at program start).
extern std::uint32_t randomState;

// Game values kept inside the fpar mirror and read back by the game.
inline float& pickupSizeA() {
    return fpar[1].w;
}  // energy pickup at x = 20
inline float& pickupSizeB() {
    return fpar[2].w;
}  // energy pickup at x = -20
inline float& weapon() {
    return fpar[3].x;
}  // 1 = ball gun, 0 = laser gun
inline float& spin() {
    return fpar[3].y;
}  // laser gun barrel angle
inline float& kick() {
    return fpar[3].z;
}  // view-model kick and fire-readiness timer

// Copies body i into balls[i] of the BallBlock mirror, for all 16 bodies.
void fill_ball_block();

// Puts every game record, scalar, the random generator and the shader mirrors
// back to the values they hold at program start, before the initial world is
// written. For tests and benchmarks that need a fresh run.
void world_reset_defaults();

// A copy of everything world_reset_defaults restores, for replaying a frame.
struct WorldSnapshot {
    Body bodies[BODY_COUNT];
    EnemyRecord enemyRecords[ENEMY_COUNT];
    ViewCamera viewCamera;
    std::int32_t prevTime;
    float frameTime;
    bool flyMode;
    bool f7WasDown;
    std::int32_t score;
    float energy;
    std::uint32_t randomState;
    Vec4 fpar[4];
    LightBlock lightBlock;
    BallBlock ballBlock;
    EnemyBlock enemyBlock;
};

void world_save(WorldSnapshot* out);
void world_load(const WorldSnapshot& in);

// 64-bit FNV-1a hash of the game state: every field of the bodies, enemy
// records and camera, the game scalars, the random generator, fpar (but its
// time, which only the renderer writes), the light and ball mirrors. Two runs
// fed the same frames end with the same hash.
std::uint64_t world_hash();
