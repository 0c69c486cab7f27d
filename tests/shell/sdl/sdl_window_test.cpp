// The SDL2 window backend under a real display (label gl): the context the
// renderer needs, and the events that end the run or resize the viewport.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/gl_driver_pin.h"

namespace {

int g_resizes = 0;
int g_width = 0;
int g_height = 0;

void on_resize(int width, int height) {
    ++g_resizes;
    g_width = width;
    g_height = height;
}

void push_key(SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    SDL_PushEvent(&e);
}

void push_window_event(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    SDL_PushEvent(&e);
}

// The swap interval each vsync setting asks for: 0, 1, and for adaptive -1
// where the driver offers it, else 1; a driver that takes none (Mesa's
// software renderer under Xvfb) is said on stderr. Its own windows, one after
// the other, in this test's own process (ctest runs each test case alone).
TEST(SdlWindowVsync, SwapIntervalFollowsTheSettingOrItIsSaid) {
    const struct {
        Vsync vsync;
        int low, high;  // the interval wanted: adaptive may be either
    } cases[] = {{Vsync::off, 0, 0}, {Vsync::on, 1, 1}, {Vsync::adaptive, -1, 1}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const bool open = platform_window_open(1080, 720, "vaulted vsync", c.vsync);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(open) << said;
        gl_driver_pin();
        const int interval = SDL_GL_GetSwapInterval();
        const bool refused = said.find("SDL: cannot set vertical sync: ") != std::string::npos;
        EXPECT_TRUE(refused || interval == c.low || interval == c.high)
            << "vsync " << static_cast<int>(c.vsync) << ": interval " << interval << "\n"
            << said;
        platform_window_close();
    }
}

// One window for the whole suite: an X server that resets when its last
// client leaves may refuse a connection made right after a close.
class SdlWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_open = platform_window_open(1080, 720, "vaulted test");
        if (g_open) gl_driver_pin();
    }
    static void TearDownTestSuite() { platform_window_close(); }
    void SetUp() override {
        ASSERT_TRUE(g_open) << "needs a display: run under xvfb-run";
        platform_pump_events(nullptr);  // whatever earlier steps queued
        g_resizes = 0;
    }
    static bool g_open;
};
bool SdlWindow::g_open = false;

TEST_F(SdlWindow, ContextIsGl44CompatibilityDoubleBufferedRgba8WithDepth) {
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_GE(major * 10 + minor, 44) << glGetString(GL_VERSION);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << "profile mask " << profile;

    int value = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &value);
    EXPECT_EQ(value, 1);
    for (SDL_GLattr channel : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE}) {
        SDL_GL_GetAttribute(channel, &value);
        EXPECT_EQ(value, 8);
    }
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &value);
    EXPECT_GE(value, 24);

    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &w, &h);
    EXPECT_EQ(w, 1080);
    EXPECT_EQ(h, 720);
    EXPECT_NE(platform_gl_proc("glCreateShaderProgramv"), nullptr);
}

TEST_F(SdlWindow, EscapeCloseButtonAndQuitEndTheRunOtherKeysDoNot) {
    EXPECT_FALSE(platform_pump_events(on_resize));

    push_key(SDLK_w, SDL_SCANCODE_W);
    push_key(SDLK_F7, SDL_SCANCODE_F7);
    EXPECT_FALSE(platform_pump_events(on_resize));

    push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(platform_pump_events(on_resize));
    EXPECT_FALSE(platform_pump_events(on_resize)) << "a quit is reported once";

    push_window_event(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(platform_pump_events(on_resize));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(platform_pump_events(on_resize));
}

// The callback gets the drawable's size in pixels, whatever the event says.
TEST_F(SdlWindow, SizeChangeReportsTheDrawableSizeOnce) {
    push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_FALSE(platform_pump_events(on_resize));
    EXPECT_EQ(g_resizes, 1);
    EXPECT_EQ(g_width, 1080);
    EXPECT_EQ(g_height, 720);

    push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_FALSE(platform_pump_events(nullptr)) << "no callback is fine";
    EXPECT_EQ(g_resizes, 1);
}

// Minimised: no client area, so the passes draw nothing; restored: back to
// the drawable's size.
TEST_F(SdlWindow, MinimiseReportsAnEmptyAreaRestoreTheDrawableSize) {
    push_window_event(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(platform_pump_events(on_resize));
    EXPECT_EQ(g_resizes, 1);
    EXPECT_EQ(g_width, 0);
    EXPECT_EQ(g_height, 0);
    push_window_event(SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(platform_pump_events(on_resize));
    EXPECT_EQ(g_resizes, 2);
    EXPECT_EQ(g_width, 1080);
    EXPECT_EQ(g_height, 720);
}

// F11 switches to the desktop-sized full screen and back; a held key's
// repeats do not switch again. The drawable's new size then reaches the
// viewport (the X server's screen is 1280 x 1024 under xvfb-run).
TEST_F(SdlWindow, F11SwitchesFullScreenOnAndOff) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    auto fullscreen = [&] {
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
               SDL_WINDOW_FULLSCREEN_DESKTOP;
    };
    ASSERT_FALSE(fullscreen());
    push_key(SDLK_F11, SDL_SCANCODE_F11);
    EXPECT_FALSE(platform_pump_events(on_resize)) << "F11 is not a quit";
    EXPECT_TRUE(fullscreen());
    for (int i = 0; i < 300 && g_width != 1280; ++i) {  // the X server answers in its own time
        SDL_Delay(10);
        platform_pump_events(on_resize);
    }
    EXPECT_EQ(g_width, 1280);
    EXPECT_EQ(g_height, 1024);

    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.state = SDL_PRESSED;
    repeat.key.repeat = 1;
    repeat.key.keysym.sym = SDLK_F11;
    repeat.key.keysym.scancode = SDL_SCANCODE_F11;
    SDL_PushEvent(&repeat);
    platform_pump_events(on_resize);
    EXPECT_TRUE(fullscreen()) << "a key repeat switched back";

    push_key(SDLK_F11, SDL_SCANCODE_F11);
    platform_pump_events(on_resize);
    EXPECT_FALSE(fullscreen());

    platform_window_set_fullscreen(true);
    EXPECT_TRUE(fullscreen());
    platform_window_set_fullscreen(false);
    EXPECT_FALSE(fullscreen());
    // Back to the window's own size for the tests after this one.
    SDL_SetWindowSize(window, 1080, 720);
    for (int i = 0; i < 20; ++i) {
        platform_pump_events(nullptr);
        SDL_Delay(10);
    }
}

}  // namespace
