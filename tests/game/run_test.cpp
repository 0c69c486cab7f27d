// Long scripted runs: the world stays finite and the player inside the arena,
// and the same script always ends in the same state, bit for bit.
#include <gtest/gtest.h>

#include "scripted_run.h"

namespace {

using scripted::RunSummary;

RunSummary scripted_run() {
    return scripted::scripted_run([](int) {});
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
