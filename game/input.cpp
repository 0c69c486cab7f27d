#include "game/input.h"

namespace {

InputMode g_mode = InputMode::live;
FrameInput g_frame{};                    // recorded so far, or the replayed frame
const FrameInput* g_replayed = nullptr;  // replay mode only
std::uint16_t g_keys_read = 0;           // record mode: keys taken this frame
bool g_foreground_read = false;
bool g_pad_read = false;  // record mode: the controller was read this frame

// Half pulled fires.
constexpr std::int16_t kTriggerFires = 16384;

// The controller's part of a key: its button for the action.
bool pad_key_down(const PadState& pad, Key key) {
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
            return pad.right_trigger >= kTriggerFires;
        default:
            return false;
    }
}

// The keyboard's and mouse's part.
bool device_key_down(Key key);

std::uint16_t key_bit(Key key) {
    return static_cast<std::uint16_t>(1u << static_cast<int>(key));
}

}  // namespace

void input_set_mode(InputMode mode) {
    g_mode = mode;
    g_replayed = nullptr;
    g_frame = FrameInput{};
}

void input_begin_frame(const FrameInput* replayed) {
    g_frame = FrameInput{};
    g_keys_read = 0;
    g_foreground_read = false;
    g_pad_read = false;
    g_replayed = g_mode == InputMode::replay ? replayed : nullptr;
    if (g_replayed) g_frame = *g_replayed;
}

const FrameInput& input_frame_read() {
    return g_frame;
}

PadState input_pad() {
    switch (g_mode) {
        case InputMode::live:
            return platform_pad_read();
        case InputMode::replay:
            return g_frame.pad;
        case InputMode::record:
            break;
    }
    if (!g_pad_read) {
        g_pad_read = true;
        g_frame.pad = platform_pad_read();
    }
    return g_frame.pad;
}

bool input_key_down(Key key) {
    if (key >= Key::Count) return false;
    return device_key_down(key) || pad_key_down(input_pad(), key);
}

namespace {

bool device_key_down(Key key) {
    const std::uint16_t bit = key_bit(key);
    switch (g_mode) {
        case InputMode::live:
            return platform_key_down(key);
        case InputMode::replay:
            return (g_frame.keys & bit) != 0;
        case InputMode::record:
            break;
    }
    if (!(g_keys_read & bit)) {
        g_keys_read |= bit;
        if (platform_key_down(key)) g_frame.keys |= bit;
    }
    return (g_frame.keys & bit) != 0;
}

}  // namespace

bool input_window_foreground() {
    switch (g_mode) {
        case InputMode::live:
            return platform_window_foreground();
        case InputMode::replay:
            return g_frame.foreground;
        case InputMode::record:
            break;
    }
    if (!g_foreground_read) {
        g_foreground_read = true;
        g_frame.foreground = platform_window_foreground();
    }
    return g_frame.foreground;
}

// The game takes the offset once a frame; a replayed second take sees no
// motion, as the re-centred cursor would.
bool input_mouse_take_offset(int* dx, int* dy) {
    switch (g_mode) {
        case InputMode::live:
            return platform_mouse_take_offset(dx, dy);
        case InputMode::replay:
            if (!g_frame.mouse_read) return false;
            *dx = g_frame.mouse_dx;
            *dy = g_frame.mouse_dy;
            g_frame.mouse_dx = g_frame.mouse_dy = 0;
            return true;
        case InputMode::record:
            break;
    }
    if (!platform_mouse_take_offset(dx, dy)) return false;
    g_frame.mouse_read = true;
    g_frame.mouse_dx += *dx;
    g_frame.mouse_dy += *dy;
    return true;
}
