// Headless input: the key, focus and mouse state tests script through headless.h.
#include "platform/headless/headless.h"

namespace {

HeadlessInput g_input{{}, true, true, 0, 0};
int g_recentres = 0;
int g_hides = 0;

}  // namespace

void headless_input_reset() {
    g_input = HeadlessInput{{}, true, true, 0, 0};
    g_recentres = 0;
    g_hides = 0;
}

void headless_set_key(Key key, bool down) {
    if (key < Key::Count) g_input.keys[static_cast<int>(key)] = down;
}

void headless_set_input(const HeadlessInput& input) {
    g_input = input;
}

const HeadlessInput& headless_input() {
    return g_input;
}

int headless_recentre_count() {
    return g_recentres;
}

int headless_hide_cursor_count() {
    return g_hides;
}

bool platform_key_down(Key key) {
    return key < Key::Count && g_input.keys[static_cast<int>(key)];
}

bool platform_window_foreground() {
    return g_input.foreground;
}

// Reports the scripted offset once, as a real cursor would be re-centred after
// being read: the next call sees no motion unless the script sets more.
bool platform_mouse_take_offset(int* dx, int* dy) {
    if (!g_input.mouse_readable) return false;
    *dx = g_input.mouse_dx;
    *dy = g_input.mouse_dy;
    g_input.mouse_dx = 0;
    g_input.mouse_dy = 0;
    ++g_recentres;
    return true;
}

void platform_hide_cursor() {
    ++g_hides;
}
