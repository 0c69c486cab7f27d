// The long scripted run shared by the run test and run_digest: pseudo-random
// input for many frames, with every value of the game state as raw bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game_fixture.h"
#include "scripted_input.h"

namespace scripted {

// The seed fixes the whole input sequence that ScriptedInput produces, so two runs with it make
// identical frames.
constexpr int kFrames = 20000;
constexpr std::uint32_t kSeed = 20261212;

inline bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void push(std::vector<std::uint32_t>& out, float f) {
    // The float's exact bit pattern is stored, so 0.0 and -0.0 or two NaNs with different payloads
    // count as different states.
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

// Every value of the game state as raw bits (padding left out).
inline std::vector<std::uint32_t> state_bits() {
    std::vector<std::uint32_t> out;
    for (const Body& b : bodies) {
        push(out, b.position);
        push(out, b.velocity);
        push(out, b.radius);
        push(out, b.bounce);
        push(out, b.life);
        // The three flags are packed into bits 0, 1 and 2 of one word.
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
    // flyMode goes in bit 0 and f7WasDown in bit 1.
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

struct RunSummary {
    int failures = 0;
    int firstBadFrame = -1;
    int maxScore = 0;
    int resets = 0;
    int flyFrames = 0;
    std::vector<std::uint32_t> finalState;
};

// Runs the script from program start; on_frame(frame) is called after each
// frame (for digests along the way).
template <typename OnFrame>
RunSummary scripted_run(OnFrame on_frame) {
    // Resetting before game_init makes each call start from the same state, which lets a second
    // run match the first bit for bit.
    fresh_game_state();
    game_init();
    ScriptedInput script(kSeed);
    RunSummary s;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The score is read before the frame, so any frame that lowers it counts as one reset.
        std::int32_t scoreBefore = score;
        intro_frame(script.next_frame());
        if (score < scoreBefore) ++s.resets;
        if (score > s.maxScore) s.maxScore = score;
        if (flyMode) ++s.flyFrames;

        bool ok = true;
        // Once ok is false, the && stops evaluating the rest, so a single non-finite value marks
        // the frame bad.
        for (const Body& b : bodies) ok = ok && finite(b.position) && finite(b.velocity);
        for (const EnemyRecord& e : enemyRecords) ok = ok && finite(e.position);
        const Vec3 p = bodies[PLAYER_BODY].position;
        // The player must stay strictly inside 35.5 on x and z and above the plane y = -2; x =
        // 35.5 exactly already fails.
        ok = ok && std::fabs(p.x) < 35.5f && std::fabs(p.z) < 35.5f && p.y > -2.0f;
        if (!ok) {
            if (s.failures == 0) s.firstBadFrame = frame;
            ++s.failures;
        }
        // This is called for every frame, bad ones included, after that frame's check.
        on_frame(frame);
    }
    s.finalState = state_bits();
    // The final bits are taken first; the reset then leaves the globals fresh for whatever runs
    // next.
    fresh_game_state();
    return s;
}

}  // namespace scripted
