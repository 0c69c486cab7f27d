/*
 * Defines the game's global state with its start values, and gives whole-state operations on it:
 * reset to those values, save to a WorldSnapshot and load from one, and a 64-bit FNV-1a hash.
 * fill_ball_block copies each body into its shader ball entry. Reset, save and load all cover the
 * same set of fields, so loading a snapshot taken before a frame lets that frame run again from
 * the same state. world_hash reads those fields too, except fpar[0].x and enemyBlock.
 */
#include "game/world.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// A zero-radius body at rest at the origin with bounce 0.5 and gravity on, not a walker, and life
// 0, which marks an inactive shot.
constexpr Body DEFAULT_BODY{{0, 0, 0}, {0, 0, 0}, 0.0f, false, 0.5f, false, true, 0.0f};
// A free enemy (state 0) with full health and zero position and reserved vectors.
constexpr EnemyRecord DEFAULT_ENEMY{{0, 0, 0}, {0, 0, 0}, 0.0f, 1.0f};
constexpr ViewCamera DEFAULT_CAMERA{0.0f, 0.0f, {-5.0f, 7.0f, 0.0f}, 1.0f / 60.0f, 0.1f};

// Taking the array by reference lets N be its true length, so the fill covers every element.
template <typename T, int N>
constexpr void fill_array(T (&array)[N], const T& value) {
    std::fill(std::begin(array), std::end(array), value);
}

}  // namespace

// One DEFAULT_BODY per body; any element left out of this list would be zero-initialised instead.
Body bodies[BODY_COUNT] = {
    DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY,
    DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY,
    DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY, DEFAULT_BODY,
};
EnemyRecord enemyRecords[ENEMY_COUNT] = {
    DEFAULT_ENEMY, DEFAULT_ENEMY, DEFAULT_ENEMY, DEFAULT_ENEMY,
    DEFAULT_ENEMY, DEFAULT_ENEMY, DEFAULT_ENEMY, DEFAULT_ENEMY,
};
ViewCamera viewCamera = DEFAULT_CAMERA;

std::int32_t prevTime = -1;
float frameTime = 0.0f;
bool flyMode = false;
bool f7WasDown = false;
std::int32_t score = 0;
float energy = 1.0f;
// The same seed world_reset_defaults restores, so every fresh run spawns enemies in the same
// sequence.
std::uint32_t randomState = 1;

// The game's records and the blocks the shaders read, one for one.
static_assert(sizeof(BallBlock::balls) / sizeof(Ball) == sizeof(bodies) / sizeof(Body));
static_assert(sizeof(EnemyBlock::enemies) / sizeof(Enemy) ==
              sizeof(enemyRecords) / sizeof(EnemyRecord));

// Both w components carry the radius; the Vec3 parts come straight from the body.
void fill_ball_block() {
    for (int i = 0; i < BODY_COUNT; ++i) {
        const Body& b = bodies[i];
        ballBlock.balls[i].position = Vec4{b.position.x, b.position.y, b.position.z, b.radius};
        ballBlock.balls[i].velocity = Vec4{b.velocity.x, b.velocity.y, b.velocity.z, b.radius};
    }
}

// The shader mirrors are value-initialised to zeros, while the game records take their DEFAULT
// values.
void world_reset_defaults() {
    fill_array(bodies, DEFAULT_BODY);
    fill_array(enemyRecords, DEFAULT_ENEMY);
    viewCamera = DEFAULT_CAMERA;
    prevTime = -1;
    frameTime = 0.0f;
    flyMode = false;
    f7WasDown = false;
    score = 0;
    energy = 1.0f;
    randomState = 1;
    fill_array(fpar, Vec4{0, 0, 0, 0});
    lightBlock = LightBlock{};
    ballBlock = BallBlock{};
    enemyBlock = EnemyBlock{};
}

// out must point at writable storage; the copy is field by field so world_load can restore exactly
// this set.
void world_save(WorldSnapshot* out) {
    std::copy(std::begin(bodies), std::end(bodies), out->bodies);
    std::copy(std::begin(enemyRecords), std::end(enemyRecords), out->enemyRecords);
    out->viewCamera = viewCamera;
    out->prevTime = prevTime;
    out->frameTime = frameTime;
    out->flyMode = flyMode;
    out->f7WasDown = f7WasDown;
    out->score = score;
    out->energy = energy;
    out->randomState = randomState;
    std::copy(std::begin(fpar), std::end(fpar), out->fpar);
    out->lightBlock = lightBlock;
    out->ballBlock = ballBlock;
    out->enemyBlock = enemyBlock;
}

// Must copy the same fields as world_save; a field handled by only one of them would make a replay
// start from a different state.
void world_load(const WorldSnapshot& in) {
    std::copy(std::begin(in.bodies), std::end(in.bodies), bodies);
    std::copy(std::begin(in.enemyRecords), std::end(in.enemyRecords), enemyRecords);
    viewCamera = in.viewCamera;
    prevTime = in.prevTime;
    frameTime = in.frameTime;
    flyMode = in.flyMode;
    f7WasDown = in.f7WasDown;
    score = in.score;
    energy = in.energy;
    randomState = in.randomState;
    std::copy(std::begin(in.fpar), std::end(in.fpar), fpar);
    lightBlock = in.lightBlock;
    ballBlock = in.ballBlock;
    enemyBlock = in.enemyBlock;
}

namespace {

// FNV-1a, 64 bits: offset basis and prime.
constexpr std::uint64_t HASH_BASIS = 0xcbf29ce484222325ull;
constexpr std::uint64_t HASH_PRIME = 0x100000001b3ull;

// Holds one FNV-1a state; every add folds bytes in call order, so the order of adds in world_hash
// fixes the result.
struct Hasher {
    std::uint64_t h = HASH_BASIS;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * HASH_PRIME;
    }
    // Field by field, so no padding byte is ever hashed.
    template <typename T>
    void add(const T& value) {
        // Hashes a scalar's raw bytes, so bit patterns count: 0.0f and -0.0f hash differently.
        bytes(&value, sizeof value);
    }
    // For an exact match a non-template overload is preferred over the template, so vectors are
    // split into floats.
    void add(Vec3 v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    void add(Vec4 v) {
        add(v.x);
        add(v.y);
        add(v.z);
        add(v.w);
    }
};

}  // namespace

std::uint64_t world_hash() {
    Hasher h;
    for (const Body& b : bodies) {
        h.add(b.position);
        h.add(b.velocity);
        h.add(b.radius);
        h.add(b.grounded);
        h.add(b.bounce);
        h.add(b.walker);
        h.add(b.gravity);
        h.add(b.life);
    }
    for (const EnemyRecord& e : enemyRecords) {
        h.add(e.position);
        h.add(e.reserved);
        h.add(e.state);
        h.add(e.health);
    }
    h.add(viewCamera.pitch);
    h.add(viewCamera.yaw);
    h.add(viewCamera.position);
    h.add(viewCamera.timeScale);
    h.add(viewCamera.speed);
    h.add(prevTime);
    h.add(frameTime);
    h.add(flyMode);
    h.add(f7WasDown);
    h.add(score);
    h.add(energy);
    h.add(randomState);
    // fpar[0].x, the renderer's time, is skipped; fpar[1] to fpar[3] are hashed whole, pickup
    // sizes and weapon values included.
    h.add(fpar[0].y);
    h.add(fpar[0].z);
    h.add(fpar[0].w);
    for (int i = 1; i < 4; ++i) h.add(fpar[i]);
    // Only each light's position and color enter the hash.
    for (const Light& l : lightBlock.lights) {
        h.add(l.position);
        h.add(l.color);
    }
    // The enemy mirror is not hashed; the enemy records above stand for it.
    for (const Ball& b : ballBlock.balls) {
        h.add(b.position);
        h.add(b.velocity);
    }
    return h.h;
}
