// Opens a GL context the way the GL tests do, pins the driver, closes
// everything again and, when asked, leaks one block of its own. Before the
// context it loads a stand-in driver library that leaks a block and is
// unloaded at the end, as Mesa's is. Run by leak_check.cmake under
// LeakSanitizer:
//   leak_check DRIVER           exits cleanly: driver leaks are suppressed
//   leak_check DRIVER --no-pin  the stand-in's leak names no module and fails
//   leak_check DRIVER --leak    our own block is reported
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "tests/support/gl_driver_pin.h"

namespace {

constexpr int kLeakBytes = 4242;
void* volatile g_sink = nullptr;

__attribute__((noinline)) void leak_check_leak_block() {
    g_sink = new char[kLeakBytes];
    g_sink = nullptr;
}

// Overwrites the stack the leaking call used, so no stale copy of the
// pointer keeps the block reachable.
__attribute__((noinline)) void leak_check_scrub_stack() {
    volatile char scratch[4096];
    for (volatile char& c : scratch) c = 0;
}

bool open_and_close_gl(bool pin) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video init failed (run under xvfb-run): %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window =
        SDL_CreateWindow("leak check", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    bool ok = context != nullptr;
    if (!ok) {
        std::fprintf(stderr, "no GL context: %s\n", SDL_GetError());
    } else {
        if (pin) std::printf("pinned %d libraries\n", gl_driver_pin());
        SDL_GL_DeleteContext(context);
    }
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: leak_check DRIVER [--no-pin | --leak]\n");
        return 2;
    }
    const char* mode = argc > 2 ? argv[2] : "";
    bool leak = std::strcmp(mode, "--leak") == 0;
    bool pin = std::strcmp(mode, "--no-pin") != 0;
    void* driver = dlopen(argv[1], RTLD_NOW);
    auto driver_leak = driver != nullptr
                           ? reinterpret_cast<void (*)()>(dlsym(driver, "leak_check_driver_leak"))
                           : nullptr;
    if (driver_leak == nullptr) {
        std::fprintf(stderr, "cannot load the stand-in driver %s: %s\n", argv[1], dlerror());
        return 2;
    }
    driver_leak();
    if (!open_and_close_gl(pin)) return 2;
    dlclose(driver);
    if (leak) {
        leak_check_leak_block();
        leak_check_scrub_stack();
        std::printf("leaked %d bytes\n", kLeakBytes);
    }
    return 0;
}
