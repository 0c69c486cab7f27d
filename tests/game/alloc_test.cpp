// The game frame allocates nothing: this program counts allocations through
// the shared counting allocator and runs busy scripted frames.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"
#include "tests/game/scripted_input.h"
#include "tests/support/alloc_counter.h"

namespace {

long allocations_during(void (*fn)()) {
    alloc_counter_start();
    fn();
    return alloc_counter_stop();
}

TEST(Allocation, TheCounterSeesAllocations) {
    static int* sink = nullptr;
    EXPECT_EQ(allocations_during([] { sink = new int(3); }), 1);
    delete sink;
}

TEST(Allocation, GameFramesAllocateNothing) {
    fresh_game_state();
    game_init();
    static ScriptedInput script(7);
    // Scripted play: walking, flying, firing both weapons, enemies and shots.
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(allocations_during([] {
                      for (int i = 0; i < 200; ++i) {
                          const std::int32_t elapsed = script.next_frame();
                          intro_frame(elapsed, input_take_live());
                      }
                  }),
                  0)
            << "round " << round;
    }
    fresh_game_state();
}

}  // namespace
