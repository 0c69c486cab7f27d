// Long scripted runs: the world stays finite and the player inside the arena,
// and the same script always ends in the same state, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/game/game_fixture.h"
#include "tests/game/game_state.h"
#include "tests/game/scripted_input.h"

namespace {

constexpr int kFrames = 20000;
constexpr std::uint32_t kSeed = 20261212;

struct RunSummary {
    int failures = 0;
    int firstBadFrame = -1;
    int maxScore = 0;
    int resets = 0;
    int flyFrames = 0;
    std::vector<std::uint32_t> finalState;
};

RunSummary scripted_run() {
    fresh_game_state();
    game_init();
    ScriptedInput script(kSeed);
    RunSummary s;
    for (int frame = 0; frame < kFrames; ++frame) {
        std::int32_t scoreBefore = score;
        const std::int32_t elapsed = script.next_frame();
        intro_frame(elapsed, input_take_live());
        if (score < scoreBefore) ++s.resets;
        if (score > s.maxScore) s.maxScore = score;
        if (flyMode) ++s.flyFrames;

        if (!game_state_sane()) {
            if (s.failures == 0) s.firstBadFrame = frame;
            ++s.failures;
        }
    }
    s.finalState = game_state_bits();
    fresh_game_state();
    return s;
}

TEST(ScriptedRun, StaysFiniteInsideTheWallsAndRepeatsExactly) {
    RunSummary first = scripted_run();
    EXPECT_EQ(first.failures, 0) << "first at frame " << first.firstBadFrame;
    // The script did play: it flew, scored and was worn down to a reset.
    EXPECT_GT(first.flyFrames, 0);
    EXPECT_GT(first.maxScore, 0);
    EXPECT_GT(first.resets, 0);

    RunSummary second = scripted_run();
    EXPECT_EQ(first.finalState, second.finalState);
    EXPECT_EQ(first.maxScore, second.maxScore);
    EXPECT_EQ(first.resets, second.resets);
}

}  // namespace
