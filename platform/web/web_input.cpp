// Input of the browser backend: the page's glue reports key, button, pointer
// lock and mouse motion events through the game module's exports (web_game.cpp);
// the game frame reads them here through platform.h.
#include "platform/web/web_input.h"

#include "platform/platform.h"

namespace {

bool g_keys[static_cast<int>(Key::Count)] = {};
bool g_foreground = false;
int g_mouse_dx = 0;  // motion since the last take, in CSS pixels
int g_mouse_dy = 0;

}  // namespace

void web_input_key(int key, bool down) {
    if (key < 0 || key >= static_cast<int>(Key::Count)) return;
    g_keys[key] = down;
}

void web_input_mouse(int dx, int dy) {
    g_mouse_dx += dx;
    g_mouse_dy += dy;
}

void web_input_foreground(bool foreground) {
    g_foreground = foreground;
    if (foreground) return;
    // Leaving the game (pointer released, page hidden) lets every key go, as
    // the key-up events are then sent elsewhere.
    for (bool& key : g_keys) key = false;
    g_mouse_dx = 0;
    g_mouse_dy = 0;
}

bool platform_key_down(Key key) {
    const int k = static_cast<int>(key);
    return k >= 0 && k < static_cast<int>(Key::Count) && g_keys[k];
}

bool platform_window_foreground() {
    return g_foreground;
}

bool platform_mouse_take_offset(int* dx, int* dy) {
    *dx = g_mouse_dx;
    *dy = g_mouse_dy;
    g_mouse_dx = 0;
    g_mouse_dy = 0;
    return true;
}

// Pointer lock hides the cursor while the game has it.
void platform_hide_cursor() {}

// The page maps keys to actions itself (vaulted.js) with the default keys;
// bindings from a settings file are a desktop feature.
void platform_bind_key(Key, int) {}

// The browser build reads no controller yet: always disconnected.
PadState platform_pad_read() {
    return PadState{};
}
