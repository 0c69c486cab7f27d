// Win32 input: keys and the left button through GetAsyncKeyState, the
// foreground window, mouse look by re-centring the cursor, cursor hiding.
#include "platform/win32/win32_input.h"

#include <windows.h>
#include <xinput.h>

#include <cstdint>
#include <initializer_list>

#include "platform/key_codes.h"
#include "platform/platform.h"
#include "platform/win32/win32_window.h"

namespace {

// The key codes are virtual-key codes, so the bindings are used as they are.
KeyBindings g_virtual_keys = key_default_bindings();

}  // namespace

// Any non-zero answer counts as down (held now or pressed since the last ask).
bool platform_key_down(Key key) {
    if (key >= Key::Count) return false;
    return GetAsyncKeyState(g_virtual_keys[static_cast<int>(key)]) != 0;
}

// The codes of platform/key_codes.h are virtual-key codes.
void platform_bind_key(Key key, int code) {
    if (key < Key::Count) g_virtual_keys[static_cast<int>(key)] = code;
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

namespace {

// XInput from whichever of its DLLs the system has, loaded on first use, so
// that the game starts on a system without any.
using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
XInputGetStateFn g_get_state = nullptr;
bool g_xinput_tried = false;
int g_slot = -1;            // the controller in use, or -1
ULONGLONG g_last_scan = 0;  // GetTickCount64 of the last search for one
bool g_scanned = false;

XInputGetStateFn xinput() {
    if (!g_xinput_tried) {
        g_xinput_tried = true;
        for (const char* dll : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
            if (HMODULE m = LoadLibraryA(dll)) {
                g_get_state = reinterpret_cast<XInputGetStateFn>(
                    reinterpret_cast<void*>(GetProcAddress(m, "XInputGetState")));
                if (g_get_state) break;
            }
        }
    }
    return g_get_state;
}

// XInput's thumb y points up; SDL's, and PadState's, down.
std::int16_t flip(SHORT y) {
    return static_cast<std::int16_t>(y == -32768 ? 32767 : -y);
}

}  // namespace

PadState win32_pad_from_xinput(const XINPUT_GAMEPAD& p) {
    PadState state{};
    state.connected = true;
    state.left_x = p.sThumbLX;
    state.left_y = flip(p.sThumbLY);
    state.right_x = p.sThumbRX;
    state.right_y = flip(p.sThumbRY);
    state.right_trigger = static_cast<std::int16_t>(p.bRightTrigger * 32767 / 255);
    const struct {
        WORD mask;
        std::uint16_t bit;
    } buttons[] = {
        {XINPUT_GAMEPAD_A, PAD_A},
        {XINPUT_GAMEPAD_B, PAD_B},
        {XINPUT_GAMEPAD_X, PAD_X},
        {XINPUT_GAMEPAD_Y, PAD_Y},
        {XINPUT_GAMEPAD_BACK, PAD_BACK},
        {XINPUT_GAMEPAD_START, PAD_START},
        {XINPUT_GAMEPAD_LEFT_THUMB, PAD_LEFT_STICK},
        {XINPUT_GAMEPAD_RIGHT_THUMB, PAD_RIGHT_STICK},
        {XINPUT_GAMEPAD_LEFT_SHOULDER, PAD_LEFT_SHOULDER},
        {XINPUT_GAMEPAD_RIGHT_SHOULDER, PAD_RIGHT_SHOULDER},
    };
    for (const auto& b : buttons) {
        if (p.wButtons & b.mask) state.buttons |= b.bit;
    }
    return state;
}

PadState platform_pad_read() {
    PadState state{};
    XInputGetStateFn get = xinput();
    if (!get) return state;
    XINPUT_STATE x{};
    if (g_slot >= 0 && get(static_cast<DWORD>(g_slot), &x) != ERROR_SUCCESS) g_slot = -1;
    // Asking an empty slot is slow, so the search runs twice a second at most
    // rather than at every read.
    const ULONGLONG now = GetTickCount64();
    if (g_slot < 0 && (!g_scanned || now - g_last_scan >= 500)) {
        g_scanned = true;
        g_last_scan = now;
        for (DWORD i = 0; i < 4 && g_slot < 0; ++i) {
            if (get(i, &x) == ERROR_SUCCESS) g_slot = static_cast<int>(i);
        }
    }
    if (g_slot < 0) return state;
    return win32_pad_from_xinput(x.Gamepad);
}
