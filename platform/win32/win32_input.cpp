// Win32 input: keys and the left button through GetAsyncKeyState, the
// foreground window, mouse look by re-centring the cursor, cursor hiding.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_window.h"

namespace {

// Virtual-key codes in the order of Key; letters and digits are their
// character codes.
constexpr int kVirtualKeys[] = {
    VK_F7,    'W',        'S',      'A',     'D',      'C',   '1',     '2',
    VK_SHIFT, VK_CONTROL, VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_LBUTTON,
};
static_assert(sizeof kVirtualKeys / sizeof kVirtualKeys[0] == static_cast<int>(Key::Count));

}  // namespace

// Any non-zero answer counts as down (held now or pressed since the last ask).
bool platform_key_down(Key key) {
    if (key >= Key::Count) return false;
    return GetAsyncKeyState(kVirtualKeys[static_cast<int>(key)]) != 0;
}

bool platform_window_foreground() {
    const HWND window = win32_window_handle();
    return window != nullptr && GetForegroundWindow() == window;
}

// The cursor's offset from the client centre; the cursor is then put back on
// the centre by moving it by minus that offset in screen coordinates.
bool platform_mouse_take_offset(int* dx, int* dy) {
    const HWND window = win32_window_handle();
    POINT screen;
    if (!window || !GetCursorPos(&screen)) return false;
    POINT client = screen;
    if (!ScreenToClient(window, &client)) return false;
    const int offset_x = client.x - win32_client_width() / 2;
    const int offset_y = client.y - win32_client_height() / 2;
    SetCursorPos(screen.x - offset_x, screen.y - offset_y);
    *dx = offset_x;
    *dy = offset_y;
    return true;
}

void platform_hide_cursor() {
    ShowCursor(FALSE);
}
