// The SDL2 controller backend with SDL's virtual joystick (no hardware): no
// controller reads as none, one attached mid-run is picked up with its
// sticks, trigger and buttons, and one detached is let go.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

struct VirtualPad {
    int index = -1;
    SDL_Joystick* joystick = nullptr;

    bool attach() {
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0) return false;
        joystick = SDL_JoystickOpen(index);
        return joystick != nullptr;
    }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick, a, v); }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
    }
    void detach() {
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(index);
    }
};

// What the game's event loop does every frame.
PadState read_after_events() {
    SDL_PumpEvents();
    return platform_pad_read();
}

TEST(SdlPad, VirtualControllerIsPickedUpReadAndLetGo) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const PadState none = read_after_events();
    EXPECT_FALSE(none.connected);
    EXPECT_EQ(none.buttons, 0);

    VirtualPad pad;
    ASSERT_TRUE(pad.attach()) << SDL_GetError();
    // Picked up at rest; SDL reports a trigger only once it has moved.
    EXPECT_TRUE(read_after_events().connected);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 12345);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    // The trigger's whole raw range maps onto 0 ... 32767: fully pulled.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    const PadState p = read_after_events();
    ASSERT_TRUE(p.connected);
    EXPECT_EQ(p.left_x, -20000);
    EXPECT_EQ(p.left_y, 12345);
    EXPECT_EQ(p.right_x, 32767);
    EXPECT_EQ(p.right_y, -32768);
    EXPECT_EQ(p.right_trigger, 32767);
    EXPECT_EQ(p.buttons, PAD_A | PAD_BACK | PAD_RIGHT_SHOULDER);

    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);  // released
    const PadState later = read_after_events();
    EXPECT_EQ(later.buttons, PAD_Y | PAD_BACK | PAD_RIGHT_SHOULDER);
    EXPECT_EQ(later.right_trigger, 0);

    pad.detach();
    EXPECT_FALSE(read_after_events().connected);

    // Plugged in again, as a new device: picked up again.
    VirtualPad again;
    ASSERT_TRUE(again.attach()) << SDL_GetError();
    again.button(SDL_CONTROLLER_BUTTON_START, true);
    const PadState q = read_after_events();
    EXPECT_TRUE(q.connected);
    EXPECT_EQ(q.buttons, PAD_START);
    again.detach();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
