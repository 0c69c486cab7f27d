// The frame's input as a value: the live take from the platform, a frame
// that reads nothing but the value it is handed, and the state hash a demo
// ends with.
#include "game/input.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/camera.h"
#include "tests/game/game_fixture.h"

namespace {

std::uint16_t bit(Key key) {
    return static_cast<std::uint16_t>(1u << static_cast<int>(key));
}

using Input = FreshGame;

// In front, the take holds every key down (read or not by a frame), the
// controller and the mouse offset, which it takes (re-centring). In the
// background the cursor is left alone: no offset is taken. An unreadable
// cursor gives no offset either.
TEST_F(Input, LiveTakeHoldsEveryKeyAndTheMouseOnlyInFront) {
    headless_set_key(Key::W, true);
    headless_set_key(Key::MouseLeft, true);
    const PadState pad{true, 100, -200, 300, -400, 500, PAD_A};
    headless_set_pad(pad);
    HeadlessInput live = headless_input();
    live.mouse_dx = 5;
    live.mouse_dy = -4;
    headless_set_input(live);

    FrameInput in = input_take_live();
    EXPECT_EQ(in.keys, bit(Key::W) | bit(Key::MouseLeft));
    EXPECT_TRUE(in.foreground);
    EXPECT_TRUE(in.mouse_read);
    EXPECT_EQ(in.mouse_dx, 5);
    EXPECT_EQ(in.mouse_dy, -4);
    EXPECT_EQ(in.pad.left_y, -200);
    EXPECT_EQ(in.pad.buttons, PAD_A);
    EXPECT_EQ(headless_recentre_count(), 1);

    live = headless_input();
    live.foreground = false;
    live.mouse_dx = 9;
    headless_set_input(live);
    in = input_take_live();
    EXPECT_FALSE(in.foreground);
    EXPECT_FALSE(in.mouse_read);
    EXPECT_EQ(in.mouse_dx, 0);
    EXPECT_EQ(headless_recentre_count(), 1);
    EXPECT_EQ(headless_input().mouse_dx, 9);  // still there for the next frame in front

    live.foreground = true;
    live.mouse_readable = false;
    headless_set_input(live);
    in = input_take_live();
    EXPECT_FALSE(in.mouse_read);
    EXPECT_EQ(in.keys, bit(Key::W) | bit(Key::MouseLeft));
}

// Handed a value, the frame follows it and asks the platform nothing: the
// live keys (F7 among them), focus and mouse differ and are never read, and
// the cursor is neither re-centred nor hidden.
TEST_F(Input, TheFrameReadsOnlyTheValueItIsHanded) {
    game_init();
    HeadlessInput live = headless_input();
    for (bool& k : live.keys) k = true;
    live.foreground = false;
    live.mouse_dx = 99;
    headless_set_input(live);

    const FrameInput handed{bit(Key::Right), true, true, -30, 8, {}};
    game_frame(100, handed);
    const float yaw = viewCamera.yaw;
    game_frame(116, handed);
    // timeScale 16 x 0.05 = 0.8: the right arrow 2 x 0.01 x 0.8 = 0.016,
    // the mouse -30 x 0.1 x 0.01 x 0.8 = -0.024 of yaw and -8 x 0.0008 of pitch.
    EXPECT_NEAR(viewCamera.yaw - yaw, 0.016f - 0.024f, 1e-6f);
    EXPECT_NEAR(viewCamera.pitch, -0.0064f, 1e-6f);
    EXPECT_FALSE(flyMode);
    EXPECT_EQ(headless_recentre_count(), 0);
    EXPECT_EQ(headless_hide_cursor_count(), 0);
    EXPECT_EQ(headless_input().mouse_dx, 99);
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
