// The game's input layer in its three modes, and the state hash a demo ends with.
#include "game/input.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/game/game_fixture.h"

namespace {

std::uint16_t bit(Key key) {
    return static_cast<std::uint16_t>(1u << static_cast<int>(key));
}

class Input : public FreshGame {
  protected:
    void TearDown() override {
        input_set_mode(InputMode::live);
        FreshGame::TearDown();
    }
};

// Recording, a frame sees each item as it was at its first read even when the
// platform changes meanwhile (as a live key may between the two F7 reads), and
// what it read is what the demo stores: keys it never asked about stay up.
TEST_F(Input, RecordingKeepsTheFirstReadOfEachItem) {
    input_set_mode(InputMode::record);
    headless_set_key(Key::W, true);
    headless_set_key(Key::Space, true);  // down, but never read below
    HeadlessInput live = headless_input();
    live.mouse_dx = 5;
    live.mouse_dy = -4;
    headless_set_input(live);

    input_begin_frame(nullptr);
    EXPECT_TRUE(input_key_down(Key::W));
    EXPECT_FALSE(input_key_down(Key::F7));
    EXPECT_TRUE(input_window_foreground());
    headless_set_key(Key::W, false);
    headless_set_key(Key::F7, true);
    live = headless_input();
    live.foreground = false;
    headless_set_input(live);
    EXPECT_TRUE(input_key_down(Key::W));
    EXPECT_FALSE(input_key_down(Key::F7));
    EXPECT_TRUE(input_window_foreground());
    int dx = 0, dy = 0;
    ASSERT_TRUE(input_mouse_take_offset(&dx, &dy));
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -4);

    const FrameInput read = input_frame_read();
    EXPECT_EQ(read.keys, bit(Key::W));
    EXPECT_TRUE(read.foreground);
    EXPECT_TRUE(read.mouse_read);
    EXPECT_EQ(read.mouse_dx, 5);
    EXPECT_EQ(read.mouse_dy, -4);

    // The next frame reads afresh.
    input_begin_frame(nullptr);
    EXPECT_FALSE(input_key_down(Key::W));
    EXPECT_TRUE(input_key_down(Key::F7));
    EXPECT_FALSE(input_window_foreground());
    EXPECT_EQ(input_frame_read().keys, bit(Key::F7));
    EXPECT_FALSE(input_frame_read().mouse_read);
}

// Replaying, the frame's answers come from the stored frame alone: the live
// keys, focus and mouse are never asked (the cursor is not even re-centred).
TEST_F(Input, ReplayAnswersFromTheStoredFrameOnly) {
    HeadlessInput live = headless_input();
    for (bool& k : live.keys) k = true;
    live.foreground = false;
    live.mouse_dx = 99;
    headless_set_input(live);

    input_set_mode(InputMode::replay);
    const FrameInput stored{bit(Key::D), true, true, -3, 8, {}};
    input_begin_frame(&stored);
    EXPECT_TRUE(input_key_down(Key::D));
    EXPECT_FALSE(input_key_down(Key::W));
    EXPECT_TRUE(input_window_foreground());
    int dx = 0, dy = 0;
    ASSERT_TRUE(input_mouse_take_offset(&dx, &dy));
    EXPECT_EQ(dx, -3);
    EXPECT_EQ(dy, 8);

    const FrameInput unread{0, true, false, 0, 0, {}};
    input_begin_frame(&unread);
    EXPECT_FALSE(input_mouse_take_offset(&dx, &dy));
    EXPECT_EQ(headless_recentre_count(), 0);

    // Live mode is the platform's, read by read.
    input_set_mode(InputMode::live);
    EXPECT_TRUE(input_key_down(Key::W));
    EXPECT_FALSE(input_window_foreground());
}

// The hash covers every part of the game state a later frame depends on; the
// time in fpar[0].x belongs to the renderer and is left out, so a replay with
// or without drawing ends on the same hash.
TEST_F(Input, StateHashSeesEveryPartOfTheGame) {
    game_init();
    const std::uint64_t base = world_hash();
    EXPECT_EQ(world_hash(), base);
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"last body's life", [] { bodies[15].life = 0.5f; }},
        {"a body's grounded flag", [] { bodies[3].grounded = true; }},
        {"last enemy's health", [] { enemyRecords[7].health = 0.5f; }},
        {"camera speed", [] { viewCamera.speed = 0.8f; }},
        {"previous time", [] { prevTime = 5; }},
        {"fly mode", [] { flyMode = true; }},
        {"score", [] { score = 1; }},
        {"random state", [] { randomState = 2; }},
        {"energy in fpar", [] { fpar[3].w = 0.5f; }},
        {"weapon light", [] { lightBlock.lights[2].color.w = 1.0f; }},
        {"last ball", [] { ballBlock.balls[15].velocity.w = 1.0f; }},
    };
    for (const auto& c : changes) {
        WorldSnapshot saved;
        world_save(&saved);
        c.change();
        EXPECT_NE(world_hash(), base) << c.what;
        world_load(saved);
    }
    fpar[0].x = 12.5f;
    EXPECT_EQ(world_hash(), base);
}

}  // namespace
