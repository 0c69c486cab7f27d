#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/win32_input.h"

namespace {

XINPUT_GAMEPAD pad(SHORT lx, SHORT ly, SHORT rx, SHORT ry, BYTE trigger, WORD buttons) {
    XINPUT_GAMEPAD p{};
    p.sThumbLX = lx;
    p.sThumbLY = ly;
    p.sThumbRX = rx;
    p.sThumbRY = ry;
    p.bRightTrigger = trigger;
    p.bLeftTrigger = 255;  // not read: the game has no use for it
    p.wButtons = buttons;
    return p;
}

}  // namespace

// XInput's y points up and the game's down; -32768 has no positive twin in 16
// bits and becomes 32767. The trigger's 0..255 scales to 0..32767 rounding
// down: 128 × 32767 / 255 = 16447.7.
TEST(Win32Pad, SticksTriggerAndButtonsAsTheGameReadsThem) {
    struct Case {
        XINPUT_GAMEPAD in;
        PadState out;
    };
    const Case cases[] = {
        {pad(0, 0, 0, 0, 0, 0), {true, 0, 0, 0, 0, 0, 0}},
        {pad(32767, 32767, -32768, -32768, 255, 0), {true, 32767, -32767, -32768, 32767, 32767, 0}},
        {pad(-100, -32768, 5, 1, 128, 0), {true, -100, 32767, 5, -1, 16447, 0}},
        {pad(0, 0, 0, 0, 1, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_START),
         {true, 0, 0, 0, 0, 128, PAD_A | PAD_START}},
        {pad(0, 0, 0, 0, 0,
             XINPUT_GAMEPAD_B | XINPUT_GAMEPAD_X | XINPUT_GAMEPAD_Y | XINPUT_GAMEPAD_BACK |
                 XINPUT_GAMEPAD_LEFT_THUMB | XINPUT_GAMEPAD_RIGHT_THUMB |
                 XINPUT_GAMEPAD_LEFT_SHOULDER | XINPUT_GAMEPAD_RIGHT_SHOULDER |
                 XINPUT_GAMEPAD_DPAD_UP),
         {true, 0, 0, 0, 0, 0,
          PAD_B | PAD_X | PAD_Y | PAD_BACK | PAD_LEFT_STICK | PAD_RIGHT_STICK | PAD_LEFT_SHOULDER |
              PAD_RIGHT_SHOULDER}},
    };
    for (const Case& c : cases) {
        const PadState s = win32_pad_from_xinput(c.in);
        EXPECT_EQ(s.connected, c.out.connected);
        EXPECT_EQ(s.left_x, c.out.left_x);
        EXPECT_EQ(s.left_y, c.out.left_y);
        EXPECT_EQ(s.right_x, c.out.right_x);
        EXPECT_EQ(s.right_y, c.out.right_y);
        EXPECT_EQ(s.right_trigger, c.out.right_trigger);
        EXPECT_EQ(s.buttons, c.out.buttons);
    }
}

// Without a controller (none is attached under Wine here) a read says so with
// everything at rest, at once and again within the rescan interval.
TEST(Win32Pad, NoControllerReadsAsDisconnectedAtRest) {
    for (int i = 0; i < 3; ++i) {
        const PadState s = platform_pad_read();
        EXPECT_FALSE(s.connected);
        EXPECT_EQ(s.left_x | s.left_y | s.right_x | s.right_y | s.right_trigger | s.buttons, 0);
    }
}
