#include "game/input.h"

namespace {

InputMode g_mode = InputMode::live;
FrameInput g_frame{};                    // recorded so far, or the replayed frame
const FrameInput* g_replayed = nullptr;  // replay mode only
std::uint16_t g_keys_read = 0;           // record mode: keys taken this frame
bool g_foreground_read = false;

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
    g_replayed = g_mode == InputMode::replay ? replayed : nullptr;
    if (g_replayed) g_frame = *g_replayed;
}

const FrameInput& input_frame_read() {
    return g_frame;
}

bool input_key_down(Key key) {
    if (key >= Key::Count) return false;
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
