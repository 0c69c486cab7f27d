// The Win32 window backend under Wine: the window and context the renderer
// needs, the messages that end the run or resize the viewport, the refused
// system commands, and the input the game polls.
#include "platform/win32/win32_window.h"

// windows.h first: the GL headers build on it.
// clang-format off
#include <windows.h>
#include <GL/gl.h>
#include <GL/glext.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 720;

int g_resizes = 0;
int g_width = 0;
int g_height = 0;

// What the game hands the pump: the renderer sets its viewport here.
void set_viewport(int width, int height) {
    ++g_resizes;
    g_width = width;
    g_height = height;
    glViewport(0, 0, width, height);
}

RECT client_rect() {
    RECT rect{};
    GetClientRect(win32_window_handle(), &rect);
    return rect;
}

// A window bigger than the 1280 x 1024 screen still goes where centring puts
// it: at a negative position, not clamped onto the screen.
TEST(Win32WindowPlacement, CentredByArithmeticShiftEvenOffScreen) {
    struct Case {
        int width, height;
    };
    for (Case c : {Case{kWidth, kHeight}, Case{1500, 1200}}) {
        ASSERT_TRUE(platform_window_open(c.width, c.height, "vaulted placement"));
        RECT outer = {0, 0, c.width, c.height};
        AdjustWindowRect(&outer, WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW, FALSE);
        const int w = outer.right - outer.left;
        const int h = outer.bottom - outer.top;
        // Worked out by hand for a 1280 x 1024 screen: floor((1280 - w) / 2).
        const int screen_w = GetSystemMetrics(SM_CXSCREEN);
        const int screen_h = GetSystemMetrics(SM_CYSCREEN);
        const int x = (screen_w - w) >= 0 ? (screen_w - w) / 2 : -((w - screen_w + 1) / 2);
        const int y = (screen_h - h) >= 0 ? (screen_h - h) / 2 : -((h - screen_h + 1) / 2);
        RECT placed{};
        GetWindowRect(win32_window_handle(), &placed);
        EXPECT_EQ(placed.left, x) << c.width << " x " << c.height;
        EXPECT_EQ(placed.top, y) << c.width << " x " << c.height;
        EXPECT_TRUE(IsWindowVisible(win32_window_handle()));
        platform_window_close();
        EXPECT_EQ(win32_window_handle(), nullptr);
        platform_pump_events(nullptr);  // the WM_QUIT that closing posts
    }
}

// The swap interval each vsync setting asks of WGL: 0, 1, and -1 for
// adaptive where the driver lists WGL_EXT_swap_control_tear (1 elsewhere).
TEST(Win32WindowVsync, SwapIntervalFollowsTheSetting) {
    using GetInterval = int(WINAPI*)();
    using Extensions = const char*(WINAPI*)(HDC);
    const struct {
        Vsync vsync;
        int interval;  // for adaptive: where the driver has no tear control
    } cases[] = {{Vsync::off, 0}, {Vsync::on, 1}, {Vsync::adaptive, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(platform_window_open(kWidth, kHeight, "vaulted vsync", c.vsync));
        const auto get = reinterpret_cast<GetInterval>(platform_gl_proc("wglGetSwapIntervalEXT"));
        const auto extensions =
            reinterpret_cast<Extensions>(platform_gl_proc("wglGetExtensionsStringARB"));
        ASSERT_NE(get, nullptr) << "no WGL_EXT_swap_control";
        ASSERT_NE(extensions, nullptr);
        const std::string list = std::string(" ") + extensions(wglGetCurrentDC()) + " ";
        const bool tear = list.find(" WGL_EXT_swap_control_tear ") != std::string::npos;
        const int expected = c.vsync == Vsync::adaptive && tear ? -1 : c.interval;
        EXPECT_EQ(get(), expected) << "vsync " << static_cast<int>(c.vsync) << ", tear " << tear;
        platform_window_close();
        platform_pump_events(nullptr);
    }
}

// One window for the rest of the suite, as the game has.
class Win32Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { g_open = platform_window_open(kWidth, kHeight, "vaulted test"); }
    static void TearDownTestSuite() { platform_window_close(); }
    void SetUp() override {
        ASSERT_TRUE(g_open) << "needs a display: run inside scripts/wine-session";
        platform_pump_events(nullptr);
        g_resizes = 0;
    }
    static bool g_open;
};
bool Win32Window::g_open = false;

TEST_F(Win32Window, ClientAreaContextAndPixelFormat) {
    const RECT client = client_rect();
    EXPECT_EQ(client.right - client.left, kWidth);
    EXPECT_EQ(client.bottom - client.top, kHeight);

    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_GE(major * 10 + minor, 44) << glGetString(GL_VERSION);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile == 0 || (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT))
        << "profile mask " << profile;
    EXPECT_NE(platform_gl_proc("glCreateShaderProgramv"), nullptr);
    EXPECT_EQ(platform_gl_proc("glNoSuchFunctionVaulted"), nullptr);

    const PIXELFORMATDESCRIPTOR& wanted = win32_pixel_format();
    EXPECT_EQ(wanted.nSize, 40);
    EXPECT_EQ(wanted.dwFlags, 0x25u);
    EXPECT_EQ(wanted.cColorBits, 32);
    EXPECT_EQ(wanted.cAlphaBits, 8);
    EXPECT_EQ(wanted.cDepthBits, 32);

    HDC dc = wglGetCurrentDC();
    ASSERT_NE(dc, nullptr);
    PIXELFORMATDESCRIPTOR got{};
    ASSERT_NE(DescribePixelFormat(dc, GetPixelFormat(dc), sizeof got, &got), 0);
    EXPECT_TRUE(got.dwFlags & PFD_DOUBLEBUFFER);
    EXPECT_TRUE(got.dwFlags & PFD_SUPPORT_OPENGL);
    EXPECT_EQ(got.iPixelType, PFD_TYPE_RGBA);
    EXPECT_GE(got.cColorBits, 24);
    EXPECT_GT(got.cDepthBits, 0);

    EXPECT_EQ(GetClassLongA(win32_window_handle(), GCL_STYLE), 0x23);
}

// Each message that ends the run posts one quit, seen by the same pump; the
// window stays on screen until teardown.
TEST_F(Win32Window, EscapeKeyEscapeCharAndCloseEndTheRunOtherInputDoesNot) {
    struct Case {
        UINT message;
        WPARAM wparam;
        bool quits;
    };
    const Case cases[] = {
        {WM_KEYDOWN, 'W', false},     {WM_CHAR, 'w', false},
        {WM_KEYDOWN, VK_F7, false},   {WM_KEYDOWN, VK_ESCAPE, true},
        {WM_CHAR, 27, true},          {WM_CLOSE, 0, true},
        {WM_KEYUP, VK_ESCAPE, false}, {WM_SYSCOMMAND, SC_CLOSE, true},
    };
    const HWND window = win32_window_handle();
    for (const Case& c : cases) {
        PostMessageA(window, c.message, c.wparam, 0);
        EXPECT_EQ(platform_pump_events(set_viewport), c.quits)
            << "message 0x" << std::hex << c.message << " wparam " << c.wparam;
        EXPECT_FALSE(platform_pump_events(set_viewport)) << "one quit per request";
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IsWindowVisible(window));
    }
}

// A resize after creation reaches the callback the pump was given, and so the
// viewport; without a callback nothing is called.
TEST_F(Win32Window, MaximiseAndRestoreSetTheViewportToTheClientArea) {
    const HWND window = win32_window_handle();
    PostMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(platform_pump_events(set_viewport));
    RECT client = client_rect();
    ASSERT_GT(g_resizes, 0);
    EXPECT_EQ(g_width, client.right);
    EXPECT_EQ(g_height, client.bottom);
    EXPECT_GT(client.right, kWidth);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], client.right);
    EXPECT_EQ(viewport[3], client.bottom);

    PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(platform_pump_events(set_viewport));
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);

    const int before = g_resizes;
    PostMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
    EXPECT_FALSE(platform_pump_events(nullptr));
    EXPECT_EQ(g_resizes, before);
}

// F11 puts the window, without its frame, over the whole screen it is on in
// the screen's own pixels (1280 x 1024 here), the viewport following; F11
// again gives back the frame and the place it had.
TEST_F(Win32Window, FullScreenCoversTheScreenAndComesBack) {
    const HWND window = win32_window_handle();
    RECT before{};
    GetWindowRect(window, &before);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT screen = monitor.rcMonitor;
    EXPECT_EQ(screen.right - screen.left, GetSystemMetrics(SM_CXSCREEN));

    PostMessageA(window, WM_KEYDOWN, VK_F11, 0);
    EXPECT_FALSE(platform_pump_events(set_viewport));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_TRUE(EqualRect(&rect, &screen))
        << rect.left << "," << rect.top << " to " << rect.right << "," << rect.bottom;
    const RECT client = client_rect();
    EXPECT_EQ(client.right, screen.right - screen.left);
    EXPECT_EQ(client.bottom, screen.bottom - screen.top);
    EXPECT_EQ(g_width, client.right);
    EXPECT_EQ(g_height, client.bottom);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION, 0);

    // A held key repeats (bit 30 set): no switch back.
    PostMessageA(window, WM_KEYDOWN, VK_F11, 1 << 30);
    EXPECT_FALSE(platform_pump_events(set_viewport));
    GetWindowRect(window, &rect);
    EXPECT_TRUE(EqualRect(&rect, &screen));

    PostMessageA(window, WM_KEYDOWN, VK_F11, 0);
    EXPECT_FALSE(platform_pump_events(set_viewport));
    GetWindowRect(window, &rect);
    EXPECT_TRUE(EqualRect(&rect, &before));
    EXPECT_EQ(client_rect().right, kWidth);
    EXPECT_EQ(client_rect().bottom, kHeight);
    EXPECT_EQ(g_width, kWidth);
    EXPECT_EQ(g_height, kHeight);
}

// The screen-saver and monitor-power requests are answered 0 without default
// processing while the game runs; other system commands still work.
TEST_F(Win32Window, ScreenSaverAndMonitorPowerRequestsAreRefused) {
    const HWND window = win32_window_handle();
    platform_inhibit_screensaver(true);
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 0);
    EXPECT_FALSE(platform_pump_events(nullptr));
    EXPECT_TRUE(IsWindowVisible(window));
    SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(window));
    SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(window));
    platform_inhibit_screensaver(false);
    platform_pump_events(nullptr);
}

void send_key(WORD vk, bool down) {
    INPUT input{};
    if (vk == VK_LBUTTON) {
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    } else {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(1, &input, sizeof input);
    platform_pump_events(nullptr);
}

// Each game key reads down through its own virtual key and no other.
TEST_F(Win32Window, EachKeyReadsItsOwnVirtualKey) {
    struct Case {
        Key key;
        WORD vk;
    };
    const Case cases[] = {
        {Key::F7, VK_F7},       {Key::W, 'W'},
        {Key::S, 'S'},          {Key::A, 'A'},
        {Key::D, 'D'},          {Key::C, 'C'},
        {Key::Digit1, '1'},     {Key::Digit2, '2'},
        {Key::Shift, VK_SHIFT}, {Key::Ctrl, VK_CONTROL},
        {Key::Space, VK_SPACE}, {Key::Left, VK_LEFT},
        {Key::Right, VK_RIGHT}, {Key::Up, VK_UP},
        {Key::Down, VK_DOWN},   {Key::MouseLeft, VK_LBUTTON},
    };
    static_assert(sizeof cases / sizeof cases[0] == static_cast<int>(Key::Count));
    for (const Case& c : cases) {
        send_key(c.vk, true);
        for (const Case& other : cases) {
            EXPECT_EQ(platform_key_down(other.key), other.key == c.key)
                << "holding vk 0x" << std::hex << c.vk << ", reading vk 0x" << other.vk;
        }
        send_key(c.vk, false);
        platform_key_down(c.key);  // the "pressed since the last ask" bit goes
        EXPECT_FALSE(platform_key_down(c.key)) << "released vk 0x" << std::hex << c.vk;
    }
}

// The cursor's offset from the client centre, then the cursor is back there.
TEST_F(Win32Window, MouseOffsetFromTheClientCentreThenRecentred) {
    const HWND window = win32_window_handle();
    SetForegroundWindow(window);
    platform_pump_events(nullptr);
    EXPECT_TRUE(platform_window_foreground());

    POINT centre = {kWidth / 2, kHeight / 2};
    ClientToScreen(window, &centre);
    struct Case {
        int dx, dy;
    };
    for (Case c : {Case{10, -5}, Case{-37, 22}, Case{0, 0}}) {
        SetCursorPos(centre.x + c.dx, centre.y + c.dy);
        int dx = 1000;
        int dy = 1000;
        ASSERT_TRUE(platform_mouse_take_offset(&dx, &dy));
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
        POINT now{};
        GetCursorPos(&now);
        EXPECT_EQ(now.x, centre.x);
        EXPECT_EQ(now.y, centre.y);
    }
}

}  // namespace
