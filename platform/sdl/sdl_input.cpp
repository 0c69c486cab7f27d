// SDL2 input: key and button state, focus, mouse look through relative mouse
// mode (offsets without warping the cursor), cursor hiding.
#include <SDL2/SDL.h>

#include "platform/platform.h"

namespace {

// Relative mode is switched on at the first mouse-look request; when the
// system refuses it the cursor is warped back to the client centre instead.
enum class MouseMode { unset, relative, warp };
MouseMode g_mouse_mode = MouseMode::unset;

bool scancode_down(const Uint8* state, SDL_Scancode a, SDL_Scancode b = SDL_SCANCODE_UNKNOWN) {
    return state[a] || (b != SDL_SCANCODE_UNKNOWN && state[b]);
}

void choose_mouse_mode() {
    if (g_mouse_mode != MouseMode::unset) return;
    g_mouse_mode = SDL_SetRelativeMouseMode(SDL_TRUE) == 0 ? MouseMode::relative : MouseMode::warp;
    // Drop the motion gathered before the mode was set.
    SDL_GetRelativeMouseState(nullptr, nullptr);
}

}  // namespace

bool platform_key_down(Key key) {
    if (key == Key::MouseLeft) {
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    }
    const Uint8* s = SDL_GetKeyboardState(nullptr);
    switch (key) {
        case Key::F7:
            return scancode_down(s, SDL_SCANCODE_F7);
        case Key::W:
            return scancode_down(s, SDL_SCANCODE_W);
        case Key::S:
            return scancode_down(s, SDL_SCANCODE_S);
        case Key::A:
            return scancode_down(s, SDL_SCANCODE_A);
        case Key::D:
            return scancode_down(s, SDL_SCANCODE_D);
        case Key::C:
            return scancode_down(s, SDL_SCANCODE_C);
        case Key::Digit1:
            return scancode_down(s, SDL_SCANCODE_1, SDL_SCANCODE_KP_1);
        case Key::Digit2:
            return scancode_down(s, SDL_SCANCODE_2, SDL_SCANCODE_KP_2);
        case Key::Shift:
            return scancode_down(s, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
        case Key::Ctrl:
            return scancode_down(s, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
        case Key::Space:
            return scancode_down(s, SDL_SCANCODE_SPACE);
        case Key::Left:
            return scancode_down(s, SDL_SCANCODE_LEFT);
        case Key::Right:
            return scancode_down(s, SDL_SCANCODE_RIGHT);
        case Key::Up:
            return scancode_down(s, SDL_SCANCODE_UP);
        case Key::Down:
            return scancode_down(s, SDL_SCANCODE_DOWN);
        default:
            return false;
    }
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
