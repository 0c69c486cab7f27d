// Checks on the whole game state shared by the scripted-run test and the game
// soak: every value as raw bits (for bit-exact replay comparisons) and the
// sanity of a frame's result (finite, the player inside the walls).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/world.h"

namespace game_state_detail {

inline void push(std::vector<std::uint32_t>& out, float f) {
    out.push_back(std::bit_cast<std::uint32_t>(f));
}
inline void push(std::vector<std::uint32_t>& out, Vec3 v) {
    push(out, v.x);
    push(out, v.y);
    push(out, v.z);
}
inline void push(std::vector<std::uint32_t>& out, Vec4 v) {
    push(out, v.x);
    push(out, v.y);
    push(out, v.z);
    push(out, v.w);
}
inline bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace game_state_detail

// Every value of the game state as raw bits (padding left out).
inline std::vector<std::uint32_t> game_state_bits() {
    using game_state_detail::push;
    std::vector<std::uint32_t> out;
    for (const Body& b : bodies) {
        push(out, b.position);
        push(out, b.velocity);
        push(out, b.radius);
        push(out, b.bounce);
        push(out, b.life);
        out.push_back(b.grounded | b.walker << 1 | b.gravity << 2);
    }
    for (const EnemyRecord& e : enemyRecords) {
        push(out, e.position);
        push(out, e.reserved);
        push(out, e.state);
        push(out, e.health);
    }
    push(out, viewCamera.pitch);
    push(out, viewCamera.yaw);
    push(out, viewCamera.position);
    push(out, viewCamera.timeScale);
    push(out, viewCamera.speed);
    out.push_back(static_cast<std::uint32_t>(prevTime));
    push(out, frameTime);
    out.push_back(flyMode | f7WasDown << 1);
    out.push_back(static_cast<std::uint32_t>(score));
    push(out, energy);
    out.push_back(randomState);
    for (const Vec4& v : fpar) push(out, v);
    for (const Light& l : lightBlock.lights) {
        push(out, l.position);
        push(out, l.color);
    }
    for (const Ball& b : ballBlock.balls) {
        push(out, b.position);
        push(out, b.velocity);
    }
    return out;
}

// Every body and enemy finite, the player inside the arena's walls and above
// its floor.
inline bool game_state_sane() {
    using game_state_detail::finite;
    bool ok = true;
    for (const Body& b : bodies) ok = ok && finite(b.position) && finite(b.velocity);
    for (const EnemyRecord& e : enemyRecords) ok = ok && finite(e.position);
    const Vec3 p = bodies[PLAYER_BODY].position;
    return ok && std::fabs(p.x) < 35.5f && std::fabs(p.z) < 35.5f && p.y > -2.0f;
}
