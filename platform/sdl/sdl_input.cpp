// SDL2 input: key and button state, focus, mouse look through relative mouse
// mode (offsets without warping the cursor), cursor hiding.
#include <SDL2/SDL.h>

#include "platform/key_codes.h"
#include "platform/platform.h"

namespace {

// Relative mode is switched on at the first mouse-look request; when the
// system refuses it the cursor is warped back to the client centre instead.
enum class MouseMode { unset, relative, warp };
MouseMode g_mouse_mode = MouseMode::unset;

bool scancode_down(const Uint8* state, SDL_Scancode a, SDL_Scancode b = SDL_SCANCODE_UNKNOWN) {
    return state[a] || (b != SDL_SCANCODE_UNKNOWN && state[b]);
}

KeyBindings g_bindings = key_default_bindings();

bool mouse_button_down(Uint32 mask) {
    return (SDL_GetMouseState(nullptr, nullptr) & mask) != 0;
}

// A key code as SDL sees it: letters and digits by scancode (digits on the
// keypad too), modifiers on either side.
bool code_down(int code) {
    const Uint8* s = SDL_GetKeyboardState(nullptr);
    if (code >= 'A' && code <= 'Z') {
        return scancode_down(s, static_cast<SDL_Scancode>(SDL_SCANCODE_A + (code - 'A')));
    }
    if (code >= '1' && code <= '9') {
        return scancode_down(s, static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (code - '1')),
                             static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (code - '1')));
    }
    if (code == '0') return scancode_down(s, SDL_SCANCODE_0, SDL_SCANCODE_KP_0);
    if (code >= KEY_CODE_F1 && code <= KEY_CODE_F12) {
        return scancode_down(s, static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (code - KEY_CODE_F1)));
    }
    switch (code) {
        case 0x01:
            return mouse_button_down(SDL_BUTTON_LMASK);
        case 0x02:
            return mouse_button_down(SDL_BUTTON_RMASK);
        case 0x04:
            return mouse_button_down(SDL_BUTTON_MMASK);
        case 0x08:
            return scancode_down(s, SDL_SCANCODE_BACKSPACE);
        case 0x09:
            return scancode_down(s, SDL_SCANCODE_TAB);
        case 0x0D:
            return scancode_down(s, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER);
        case 0x10:
            return scancode_down(s, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
        case 0x11:
            return scancode_down(s, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
        case 0x12:
            return scancode_down(s, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
        case 0x20:
            return scancode_down(s, SDL_SCANCODE_SPACE);
        case 0x25:
            return scancode_down(s, SDL_SCANCODE_LEFT);
        case 0x26:
            return scancode_down(s, SDL_SCANCODE_UP);
        case 0x27:
            return scancode_down(s, SDL_SCANCODE_RIGHT);
        case 0x28:
            return scancode_down(s, SDL_SCANCODE_DOWN);
        default:
            return false;
    }
}

void choose_mouse_mode() {
    if (g_mouse_mode != MouseMode::unset) return;
    g_mouse_mode = SDL_SetRelativeMouseMode(SDL_TRUE) == 0 ? MouseMode::relative : MouseMode::warp;
    // Drop the motion gathered before the mode was set.
    SDL_GetRelativeMouseState(nullptr, nullptr);
}

}  // namespace

bool platform_key_down(Key key) {
    if (key >= Key::Count) return false;
    return code_down(g_bindings[static_cast<int>(key)]);
}

void platform_bind_key(Key key, int code) {
    if (key < Key::Count) g_bindings[static_cast<int>(key)] = code;
}

// The game has one window, so "our window has keyboard focus" is "any window has".
bool platform_window_foreground() {
    return SDL_GetKeyboardFocus() != nullptr;
}

bool platform_mouse_take_offset(int* dx, int* dy) {
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window) return false;
    choose_mouse_mode();
    if (g_mouse_mode == MouseMode::relative) {
        SDL_GetRelativeMouseState(dx, dy);
        return true;
    }
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetMouseState(&x, &y);
    SDL_GetWindowSize(window, &w, &h);
    *dx = x - w / 2;
    *dy = y - h / 2;
    SDL_WarpMouseInWindow(window, w / 2, h / 2);
    return true;
}

void platform_hide_cursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

namespace {

// The controller in use, opened on the first read that finds one; the
// subsystem is started on the first read (and never again if it fails).
SDL_GameController* g_pad = nullptr;
enum class PadSystem { unset, on, off };
PadSystem g_pad_system = PadSystem::unset;

bool pad_system_on() {
    if (g_pad_system == PadSystem::unset) {
        g_pad_system =
            SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0 ? PadSystem::on : PadSystem::off;
    }
    return g_pad_system == PadSystem::on;
}

// Lets go of an unplugged controller and opens the first one present.
SDL_GameController* current_pad() {
    if (g_pad && !SDL_GameControllerGetAttached(g_pad)) {
        SDL_GameControllerClose(g_pad);
        g_pad = nullptr;
    }
    if (g_pad) return g_pad;
    // The device list follows plugging as events are pumped (the window's
    // event loop, every frame).
    for (int i = 0; i < SDL_NumJoysticks() && !g_pad; ++i) {
        if (SDL_IsGameController(i)) g_pad = SDL_GameControllerOpen(i);
    }
    return g_pad;
}

std::int16_t axis(SDL_GameController* pad, SDL_GameControllerAxis which) {
    return SDL_GameControllerGetAxis(pad, which);
}

}  // namespace

PadState platform_pad_read() {
    PadState state{};
    if (!pad_system_on()) return state;
    SDL_GameController* pad = current_pad();
    if (!pad) return state;
    state.connected = true;
    state.left_x = axis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    state.left_y = axis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    state.right_x = axis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    state.right_y = axis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
    const std::int16_t trigger = axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    state.right_trigger = trigger > 0 ? trigger : 0;
    const struct {
        SDL_GameControllerButton button;
        std::uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_STICK},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_STICK},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
    };
    for (const auto& b : buttons) {
        if (SDL_GameControllerGetButton(pad, b.button)) state.buttons |= b.bit;
    }
    return state;
}
