// Headless input: the key, focus and mouse state tests script through headless.h.
#include "platform/headless/headless.h"
#include "platform/key_codes.h"

namespace {

HeadlessInput g_input{{}, true, true, 0, 0};
int g_recentres = 0;
int g_hides = 0;
constexpr int kCodes = 256;
bool g_codes[kCodes] = {};  // physical keys down, by code
KeyBindings g_bindings = key_default_bindings();
PadState g_pad{};

}  // namespace

void headless_input_reset() {
    g_input = HeadlessInput{{}, true, true, 0, 0};
    g_recentres = 0;
    g_hides = 0;
    for (bool& c : g_codes) c = false;
    g_bindings = key_default_bindings();
    g_pad = PadState{};
}

void headless_set_key(Key key, bool down) {
    if (key < Key::Count) g_input.keys[static_cast<int>(key)] = down;
}

void headless_set_code(int code, bool down) {
    if (code > 0 && code < kCodes) g_codes[code] = down;
}

void platform_bind_key(Key key, int code) {
    if (key < Key::Count) g_bindings[static_cast<int>(key)] = code;
}

void headless_set_pad(const PadState& pad) {
    g_pad = pad;
}

PadState platform_pad_read() {
    return g_pad;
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
    if (key >= Key::Count) return false;
    const int code = g_bindings[static_cast<int>(key)];
    return g_input.keys[static_cast<int>(key)] || (code > 0 && code < kCodes && g_codes[code]);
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
