// SDL2 window pieces: window with a GL compatibility context, event pump,
// swap, entry-point lookup, screen-saver control and the message box.
#include <SDL2/SDL.h>

#include <cstdio>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/sdl/sdl_display_watch.h"

namespace {

// The context the renderer needs: separable programs and immutable textures
// (4.4) and glRects in a compatibility profile.
constexpr int kGlMajor = 4;
constexpr int kGlMinor = 4;

SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
bool g_video_started = false;

void set_context_attributes(int depth_bits) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void report(const char* what) {
    std::fprintf(stderr, "SDL: %s: %s\n", what, SDL_GetError());
}

// A minimised window has no client area (nothing is drawn, the game runs on);
// otherwise the size is in pixels, which differ from window units on
// high-density screens.
void report_size(Uint8 window_event, PlatformResizeFn on_resize) {
    if (window_event == SDL_WINDOWEVENT_MINIMIZED) {
        on_resize(0, 0);
    } else if (window_event == SDL_WINDOWEVENT_SIZE_CHANGED ||
               window_event == SDL_WINDOWEVENT_RESTORED) {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(g_window, &w, &h);
        on_resize(w, h);
    }
}

void toggle_fullscreen() {
    if (!g_window) return;
    const bool on = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    platform_window_set_fullscreen(!on);
}

// The swap interval for the vsync setting: 0 off, 1 on, -1 adaptive (late
// frames swap at once) where the driver offers it, else 1. Nothing is asked
// of the driver by default.
void set_swap_interval(Vsync vsync) {
    if (vsync == Vsync::driver) return;
    if (vsync == Vsync::adaptive && SDL_GL_SetSwapInterval(-1) == 0) return;
    if (SDL_GL_SetSwapInterval(vsync == Vsync::off ? 0 : 1) != 0) {
        report("cannot set vertical sync");
    }
}

}  // namespace

bool platform_window_open(int width, int height, const char* title, Vsync vsync) {
    SDL_SetMainReady();
    // Termination signals are the game's own (platform_catch_end_requests).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        report("cannot start the video subsystem");
        return false;
    }
    g_video_started = true;
    // Without a display SDL falls back to drivers that show nothing; the game
    // would then run unseen. Only an explicit SDL_VIDEODRIVER may choose them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !SDL_getenv("SDL_VIDEODRIVER") &&
        (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "SDL: no display found (only the %s video driver is available)\n",
                     driver);
        return false;
    }

    // Prefer a 32-bit depth buffer; most X visuals offer only 24.
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    for (int depth_bits : {32, 24}) {
        set_context_attributes(depth_bits);
        g_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, flags);
        if (g_window) break;
    }
    if (!g_window) {
        report("cannot create the window");
        return false;
    }
    display_watch_start(g_window);
    g_context = SDL_GL_CreateContext(g_window);
    if (!g_context) {
        report("cannot create an OpenGL 4.4 compatibility context");
        return false;
    }
    if (SDL_GL_MakeCurrent(g_window, g_context) != 0) {
        report("cannot make the OpenGL context current");
        return false;
    }
    set_swap_interval(vsync);
    return true;
}

void platform_window_close() {
    display_watch_stop();
    if (g_context) {
        SDL_GL_MakeCurrent(g_window, nullptr);
        SDL_GL_DeleteContext(g_context);
    }
    if (g_window) SDL_DestroyWindow(g_window);
    g_context = nullptr;
    g_window = nullptr;
    // Only video: the sound device may still be playing and stops later.
    if (g_video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video_started = false;
}

// Desktop full screen: no change of display mode, so the switch is quick and
// the other windows keep their places.
void platform_window_set_fullscreen(bool fullscreen) {
    if (!g_window) return;
    if (SDL_SetWindowFullscreen(g_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        report("cannot switch full screen");
    }
}

bool platform_pump_events(PlatformResizeFn on_resize) {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_KEYDOWN:
                if (event.key.keysym.sym == SDLK_ESCAPE) quit = true;
                if (event.key.keysym.sym == SDLK_F11 && !event.key.repeat) toggle_fullscreen();
                break;
            case SDL_TEXTINPUT:
                if (event.text.text[0] == '\x1b') quit = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    quit = true;
                } else if (on_resize && g_window) {
                    report_size(event.window.event, on_resize);
                }
                break;
            default:
                break;
        }
    }
    return quit;
}

void platform_swap() {
    if (g_window) SDL_GL_SwapWindow(g_window);
}

void* platform_gl_proc(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void platform_inhibit_screensaver(bool inhibit) {
    if (inhibit) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

// The terminal copy comes first: the box is modal and may not show at all
// without a desktop.
void platform_message_box(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, g_window);
}

int platform_display_refresh_hz() {
    SDL_DisplayMode mode;
    if (!g_window || SDL_GetWindowDisplayMode(g_window, &mode) != 0) return 0;
    return mode.refresh_rate;
}
