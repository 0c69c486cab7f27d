// The player's look settings and key bindings through the real game frame
// with the headless input.
#include "game/controls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/camera.h"
#include "game/input.h"
#include "game/world.h"
#include "platform/key_codes.h"
#include "tests/game/game_fixture.h"

namespace {

constexpr float kStartYaw = 1.570795f;

// Two frames 16 ms apart, the second with a mouse offset: the first has no
// frame time yet, the second a timeScale of 16 x 0.05 = 0.8.
void look(int dx, int dy) {
    game_frame(100, input_take_live());
    HeadlessInput in = headless_input();
    in.mouse_dx = dx;
    in.mouse_dy = dy;
    headless_set_input(in);
    game_frame(116, input_take_live());
}

// One pixel turns 0.1 x 0.01 x timeScale x sensitivity radians; up on the
// screen (negative dy) raises the pitch unless inverted.
TEST_F(InitialWorld, SensitivityScalesAndInvertFlipsTheLook) {
    struct Case {
        float sensitivity;
        bool invert;
        int dx, dy;
        float yaw_turn, pitch;
    };
    const Case cases[] = {
        {1.0f, false, 10, -5, 0.008f, 0.004f},   {2.0f, false, 10, -5, 0.016f, 0.008f},
        {0.5f, false, -20, 5, -0.008f, -0.002f}, {1.0f, true, 10, -5, 0.008f, -0.004f},
        {3.0f, true, 0, 5, 0.0f, 0.012f},
    };
    for (const Case& c : cases) {
        fresh_game_state();
        game_init();
        game_set_controls(GameControls{c.sensitivity, c.invert});
        look(c.dx, c.dy);
        EXPECT_NEAR(viewCamera.yaw - kStartYaw, c.yaw_turn, 1e-6f) << c.sensitivity << c.invert;
        EXPECT_NEAR(viewCamera.pitch, c.pitch, 1e-6f) << c.sensitivity << c.invert;
    }
}

// The defaults leave the game's arithmetic as it was, bit for bit.
TEST_F(InitialWorld, DefaultControlsTurnExactlyAsBefore) {
    look(7, 3);
    const float time_scale = 16.0f * 0.05f;
    EXPECT_EQ(viewCamera.yaw, kStartYaw + 7.0f * 0.1f * 0.01f * time_scale);
    EXPECT_EQ(viewCamera.pitch, -3.0f * 0.1f * 0.01f * time_scale);
}

// A rebound action follows its new key and no longer its old one.
TEST_F(InitialWorld, ReboundKeyActs) {
    const Vec3 start{0.0f, 1.0f, -10.0f};
    platform_bind_key(Key::C, 'R');
    game_frame(100, input_take_live());
    bodies[PLAYER_BODY].position = Vec3{5.0f, 5.0f, 5.0f};
    headless_set_code('C', true);
    game_frame(116, input_take_live());
    EXPECT_GT(bodies[PLAYER_BODY].position.x, 4.0f);  // the old key does nothing

    headless_set_code('C', false);
    headless_set_code('R', true);
    game_frame(132, input_take_live());
    EXPECT_EQ(bodies[PLAYER_BODY].position.x, start.x);
    EXPECT_EQ(bodies[PLAYER_BODY].position.y, start.y);
    EXPECT_EQ(bodies[PLAYER_BODY].position.z, start.z);

    // Fire on a key instead of the left button.
    platform_bind_key(Key::MouseLeft, key_code_from_name("Enter"));
    headless_set_code(0x0D, true);
    EXPECT_TRUE(platform_key_down(Key::MouseLeft));
    headless_input_reset();  // back to the default keys
    headless_set_code(0x0D, true);
    EXPECT_FALSE(platform_key_down(Key::MouseLeft));
}

// ---- the controller, through the same frame

PadState pad_with(std::int16_t lx, std::int16_t ly, std::int16_t rx, std::int16_t ry,
                  std::int16_t trigger = 0, std::uint16_t buttons = 0) {
    return PadState{true, lx, ly, rx, ry, trigger, buttons};
}

// Frames 100 (no frame time yet) and 116 with the given controller, and W
// held when asked; the player's velocity and the camera after them.
struct After {
    Vec3 velocity;
    float yaw, pitch;
};
After frames_with(const PadState& pad, bool w = false) {
    fresh_game_state();
    game_init();
    game_frame(100, input_take_live());
    headless_set_pad(pad);
    headless_set_key(Key::W, w);
    game_frame(116, input_take_live());
    return {bodies[PLAYER_BODY].velocity, viewCamera.yaw, viewCamera.pitch};
}

// The left stick pushes as a key does, scaled by how far it is out of the
// dead zone (0.24 of full travel): half travel, 0.5, gives (0.5 - 0.24) /
// 0.76 = 0.342 of a key; inside the dead zone nothing happens.
TEST_F(InitialWorld, LeftStickWalksLikeTheKeysScaled) {
    const After key = frames_with(PadState{}, true);
    const After none = frames_with(PadState{});
    const float key_push = key.velocity.z - none.velocity.z;
    ASSERT_GT(key_push, 0.5f);  // W pushes along +z, the first view

    const struct {
        std::int16_t y;
        float share;
    } cases[] = {
        {-32768, 1.0f}, {-32767, 1.0f}, {-16384, 0.3421f}, {-7000, 0.0f}, {16384, -0.3421f}};
    for (const auto& c : cases) {
        const After a = frames_with(pad_with(0, c.y, 0, 0));
        EXPECT_NEAR((a.velocity.z - none.velocity.z) / key_push, c.share, 1e-3f) << c.y;
        EXPECT_NEAR(a.velocity.x, none.velocity.x, 1e-5f) << c.y;
    }
    // Sideways: full right is a D key, which pushes along -x here.
    const After right = frames_with(pad_with(32767, 0, 0, 0));
    EXPECT_NEAR(right.velocity.x - none.velocity.x, -key_push, 1e-3f * key_push);
}

// Full right stick turns 5 x 0.01 x timeScale (0.8) = 0.04 rad of yaw and
// 3 x 0.01 x 0.8 = 0.024 rad of pitch in a 16 ms frame, times the sensitivity; stick
// up looks up unless inverted.
TEST_F(InitialWorld, RightStickLooksWithSensitivityAndInvert) {
    const struct {
        std::int16_t x, y;
        float sensitivity;
        bool invert;
        float yaw, pitch;
    } cases[] = {
        {32767, 0, 1.0f, false, 0.04f, 0.0f},
        {0, -32768, 1.0f, false, 0.0f, 0.024f},
        {0, -32768, 1.0f, true, 0.0f, -0.024f},
        // Both axes full: the deflection is clipped to 1 along the diagonal,
        // so each axis gives 1/sqrt(2) of its full rate.
        {-32768, 32767, 2.0f, false, -0.056569f, -0.033941f},
        {3000, -3000, 1.0f, false, 0.0f, 0.0f},  // dead zone
    };
    for (const auto& c : cases) {
        fresh_game_state();
        game_init();
        game_set_controls(GameControls{c.sensitivity, c.invert});
        game_frame(100, input_take_live());
        headless_set_pad(pad_with(0, 0, c.x, c.y));
        game_frame(116, input_take_live());
        EXPECT_NEAR(viewCamera.yaw - kStartYaw, c.yaw, 1e-5f) << c.x << " " << c.y;
        EXPECT_NEAR(viewCamera.pitch, c.pitch, 1e-5f) << c.x << " " << c.y;
    }
}

// Buttons and the trigger stand for keys: A jumps (Space), X and Y pick the
// guns, the trigger pulled past half fires; an unplugged pad is nothing.
TEST_F(InitialWorld, ButtonsAndTriggerActAsTheirKeys) {
    const struct {
        PadState pad;
        Key key;
        bool down;
    } cases[] = {
        {pad_with(0, 0, 0, 0, 32767), Key::MouseLeft, true},
        {pad_with(0, 0, 0, 0, 16384), Key::MouseLeft, true},
        {pad_with(0, 0, 0, 0, 16000), Key::MouseLeft, false},
        {pad_with(0, 0, 0, 0, 0, PAD_A), Key::Space, true},
        {pad_with(0, 0, 0, 0, 0, PAD_B), Key::Ctrl, true},
        {pad_with(0, 0, 0, 0, 0, PAD_X), Key::Digit1, true},
        {pad_with(0, 0, 0, 0, 0, PAD_Y), Key::Digit2, true},
        {pad_with(0, 0, 0, 0, 0, PAD_BACK), Key::F7, true},
        {pad_with(0, 0, 0, 0, 0, PAD_START), Key::C, true},
        {pad_with(0, 0, 0, 0, 0, PAD_LEFT_STICK), Key::Shift, true},
        {pad_with(0, 0, 0, 0, 0, PAD_A), Key::MouseLeft, false},
        {PadState{false, 0, 0, 0, 0, 32767, PAD_A}, Key::Space, false},
    };
    for (const auto& c : cases) {
        const FrameInput input{0, true, false, 0, 0, c.pad};
        EXPECT_EQ(input_key_down(input, c.key), c.down)
            << static_cast<int>(c.key) << " " << c.pad.buttons;
    }

    // Through the frame: Y takes the laser gun, the trigger then fires it
    // (the laser's light comes on).
    headless_set_pad(pad_with(0, 0, 0, 0, 0, PAD_Y));
    game_frame(100, input_take_live());
    EXPECT_EQ(fpar[3].x, 0.0f);
    for (std::int32_t t = 116; t < 1000; t += 16) {
        headless_set_pad(pad_with(0, 0, 0, 0, 32767));
        game_frame(t, input_take_live());
    }
    EXPECT_GT(lightBlock.lights[WEAPON_LIGHT].color.w, 0.0f);
}

}  // namespace
