/*
 * Builds the per-frame FrameInput from the platform and answers key queries on it. A key counts as
 * down from its stored bit or from the controller. input_take_live samples every key once, then
 * the focus and the pad, and takes the mouse offset only while the window is in front.
 */
#include "game/input.h"

namespace {

// Half pulled fires.
constexpr std::int16_t kTriggerFires = 16384;

// The controller's part of a key: its button for the action.
bool pad_key_down(const PadState& pad, Key key) {
    // A disconnected pad adds nothing, so a key then counts only through its keys bit.
    if (!pad.connected) return false;
    switch (key) {
        case Key::F7:
            return (pad.buttons & PAD_BACK) != 0;
        case Key::C:
            return (pad.buttons & PAD_START) != 0;
        case Key::Digit1:
            return (pad.buttons & PAD_X) != 0;
        case Key::Digit2:
            return (pad.buttons & PAD_Y) != 0;
        case Key::Shift:
            return (pad.buttons & PAD_LEFT_STICK) != 0;
        case Key::Ctrl:
            return (pad.buttons & PAD_B) != 0;
        case Key::Space:
            return (pad.buttons & PAD_A) != 0;
        case Key::MouseLeft:
            // The trigger fires at 16384 or more; for example 20000 fires and 10000 does not.
            return pad.right_trigger >= kTriggerFires;
        default:
            return false;
    }
}

}  // namespace

bool input_key_down(const FrameInput& input, Key key) {
    // Keys at or past Count have no bit, which also keeps the shift below within 16 bits.
    if (key >= Key::Count) return false;
    const bool device = (input.keys & (1u << static_cast<int>(key))) != 0;
    return device || pad_key_down(input.pad, key);
}

FrameInput input_take_live() {
    FrameInput input{};
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
        if (platform_key_down(static_cast<Key>(k))) {
            input.keys = static_cast<std::uint16_t>(input.keys | 1u << k);
        }
    }
    input.foreground = platform_window_foreground();
    input.pad = platform_pad_read();
    int dx = 0, dy = 0;
    // Short-circuit order matters: in the background the offset is never taken, so the cursor is
    // not re-centred and the offsets stay 0.
    if (input.foreground && platform_mouse_take_offset(&dx, &dy)) {
        input.mouse_read = true;
        input.mouse_dx = dx;
        input.mouse_dy = dy;
    }
    return input;
}
