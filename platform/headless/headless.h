// Controls of the headless backend: what tests and tools set so that the game
// sees scripted keys, mouse motion, window focus and a virtual clock.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Input state seen through platform_key_down and friends until changed.
struct HeadlessInput {
    bool keys[static_cast<int>(Key::Count)];
    bool foreground;      // platform_window_foreground
    bool mouse_readable;  // platform_mouse_take_offset succeeds
    int mouse_dx;         // offset reported by the next platform_mouse_take_offset
    int mouse_dy;
};

// Back to no key down, in the foreground, mouse readable and still, and every
// action on its default key.
void headless_input_reset();

// Sets one key or button: the action's key, whatever it is bound to.
void headless_set_key(Key key, bool down);

// Sets one physical key or button by its code (platform/key_codes.h); it
// acts for whichever action is bound to it (platform_bind_key).
void headless_set_code(int code, bool down);

// The controller platform_pad_read reports (disconnected after a reset).
void headless_set_pad(const PadState& pad);

// Sets the whole input state at once (one scripted frame).
void headless_set_input(const HeadlessInput& input);

// The current state, including the counters below.
const HeadlessInput& headless_input();

// How often the game re-centred the mouse and hid the cursor since the reset.
int headless_recentre_count();
int headless_hide_cursor_count();

// The virtual clock behind platform_millis (headless_time); platform_sleep_ms
// advances it.
void headless_set_millis(std::uint32_t ms);
