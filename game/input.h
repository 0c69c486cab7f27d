// The player's input for one game frame, as one value: the frame is handed
// it (as a move function is handed a command record) and reads nothing else.
// Live play takes it from the platform once, before the frame; a replay
// hands the frame the value its demo stored.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct FrameInput {
    std::uint16_t keys;     // bit k set: Key k was down
    bool foreground;        // the game window was in front
    bool mouse_read;        // a mouse offset was taken (only in front)
    std::int32_t mouse_dx;  // that offset in pixels (0 when not read)
    std::int32_t mouse_dy;
    PadState pad;  // the controller (connected false: none)
};

static_assert(static_cast<int>(Key::Count) <= 16, "FrameInput::keys holds one bit per key");

// Every bit a FrameInput's keys may have set.
constexpr std::uint16_t INPUT_KEY_MASK = (1u << static_cast<int>(Key::Count)) - 1u;

// A key counts as down also when the controller button (or the right
// trigger, for fire) that stands for it is held.
bool input_key_down(const FrameInput& input, Key key);

// The live input from platform.h: every key, the focus, the controller and,
// while the window is in front, the mouse offset (taking it re-centres the
// cursor; in the background the cursor is left alone, as the game turns
// only in front).
FrameInput input_take_live();
