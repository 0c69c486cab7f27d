// Win32 window pieces: window class and window, pixel format and WGL context,
// the window procedure and message pump, swap, GL entry points by name, the
// screen-saver refusal and the message box.
#include "platform/win32/win32_window.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Every handle is stored as soon as it exists, so that platform_window_close
// can release a half-built state.
struct WindowContext {
    HINSTANCE instance;
    HDC device_context;
    HGLRC gl_context;
    HWND window;
    HBRUSH background;
    bool class_registered;
    char class_name[16];
};

constexpr UINT kClassStyle = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;  // 0x23
constexpr DWORD kWindowStyle = WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW;
constexpr COLORREF kBackground = RGB(48, 32, 16);

constexpr PIXELFORMATDESCRIPTOR kPixelFormat = {
    sizeof(PIXELFORMATDESCRIPTOR),  // 40
    1,
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,  // 0x25
    PFD_TYPE_RGBA,
    32,  // colour bits
    0,
    0,
    0,
    0,
    0,
    0,
    8,  // alpha bits
    0,
    0,
    0,
    0,
    0,
    0,
    32,  // depth bits
    0,   // stencil bits
    0,
    PFD_MAIN_PLANE,
    0,
    0,
    0,
    0};

WindowContext g_context = {nullptr, nullptr, nullptr, nullptr, nullptr, false, "vaulted"};
int g_client_width = 0;
int g_client_height = 0;
PlatformResizeFn g_on_resize = nullptr;  // set only while events are pumped
bool g_inhibit_screensaver = false;
bool g_fullscreen = false;
RECT g_windowed = {};           // the window's rectangle before full screen
bool g_resize_pending = false;  // a size change made outside the pump

// Half the difference, rounded toward minus infinity as an arithmetic shift
// does, so a screen smaller than the window gives a negative position.
int centred(int screen, int window) {
    return (screen - window) >> 1;
}

bool register_class() {
    WNDCLASSA window_class = {};
    window_class.style = kClassStyle;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = g_context.instance;
    window_class.lpszClassName = g_context.class_name;
    g_context.background = CreateSolidBrush(kBackground);
    window_class.hbrBackground = g_context.background;
    g_context.class_registered = RegisterClassA(&window_class) != 0;
    return g_context.class_registered;
}

bool create_window(int width, int height, const char* title) {
    RECT rect = {0, 0, width, height};
    AdjustWindowRect(&rect, kWindowStyle, FALSE);
    const int outer_width = rect.right - rect.left;
    const int outer_height = rect.bottom - rect.top;
    const int x = centred(GetSystemMetrics(SM_CXSCREEN), outer_width);
    const int y = centred(GetSystemMetrics(SM_CYSCREEN), outer_height);
    // The style makes the window visible at once: no show or update call.
    g_context.window =
        CreateWindowExA(0, g_context.class_name, title, kWindowStyle, x, y, outer_width,
                        outer_height, nullptr, nullptr, g_context.instance, nullptr);
    return g_context.window != nullptr;
}

// True when the space-separated WGL extension list names the extension.
bool wgl_has_extension(const char* name) {
    using ExtensionsArb = const char*(WINAPI*)(HDC);
    using ExtensionsExt = const char*(WINAPI*)();
    const char* list = nullptr;
    if (auto arb = reinterpret_cast<ExtensionsArb>(platform_gl_proc("wglGetExtensionsStringARB"))) {
        list = arb(g_context.device_context);
    } else if (auto ext =
                   reinterpret_cast<ExtensionsExt>(platform_gl_proc("wglGetExtensionsStringEXT"))) {
        list = ext();
    }
    const std::size_t length = std::strlen(name);
    for (const char* at = list; at && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// The swap interval for the vsync setting: 0 off, 1 on, -1 adaptive (late
// frames swap at once) where WGL_EXT_swap_control_tear offers it, else 1.
// Nothing is asked of the driver by default.
void set_swap_interval(Vsync vsync) {
    if (vsync == Vsync::driver) return;
    using SwapInterval = BOOL(WINAPI*)(int);
    const auto set = reinterpret_cast<SwapInterval>(platform_gl_proc("wglSwapIntervalEXT"));
    int interval = vsync == Vsync::off ? 0 : 1;
    if (vsync == Vsync::adaptive && wgl_has_extension("WGL_EXT_swap_control_tear")) interval = -1;
    if (!set || !set(interval)) {
        std::fprintf(stderr, "Win32: the graphics driver cannot set vertical sync\n");
    }
}

bool create_gl_context() {
    g_context.device_context = GetDC(g_context.window);
    if (!g_context.device_context) return false;
    const int format = ChoosePixelFormat(g_context.device_context, &kPixelFormat);
    if (format == 0) return false;
    if (!SetPixelFormat(g_context.device_context, format, &kPixelFormat)) return false;
    g_context.gl_context = wglCreateContext(g_context.device_context);
    if (!g_context.gl_context) return false;
    return wglMakeCurrent(g_context.device_context, g_context.gl_context) != FALSE;
}

}  // namespace

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // Compared whole: the low bits are not masked.
            if (g_inhibit_screensaver && (wparam == SC_SCREENSAVE || wparam == SC_MONITORPOWER)) {
                return 0;
            }
            break;
        case WM_CLOSE:
        case WM_DESTROY:
            // The window itself is destroyed only by platform_window_close.
            PostQuitMessage(0);
            return 0;
        case WM_KEYDOWN:  // the Escape key; a fresh press of F11
            if (wparam == VK_F11 && !(lparam & (1 << 30))) {
                platform_window_set_fullscreen(!g_fullscreen);
                return 0;
            }
            [[fallthrough]];
        case WM_CHAR:  // the Escape character, also 27
            if (wparam == VK_ESCAPE) {
                PostQuitMessage(0);
                return 0;
            }
            break;
        case WM_SIZE:
            // The sizes sent while the window is being created come before
            // any pump, so before a GL context is current: they do nothing.
            if (g_on_resize) g_on_resize(LOWORD(lparam), HIWORD(lparam));
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND win32_window_handle() {
    return g_context.window;
}

int win32_client_width() {
    return g_client_width;
}

int win32_client_height() {
    return g_client_height;
}

const PIXELFORMATDESCRIPTOR& win32_pixel_format() {
    return kPixelFormat;
}

bool platform_window_open(int width, int height, const char* title, Vsync vsync) {
    g_context.instance = GetModuleHandleA(nullptr);
    g_client_width = width;
    g_client_height = height;
    if (!register_class() || !create_window(width, height, title) || !create_gl_context()) {
        return false;
    }
    set_swap_interval(vsync);
    return true;
}

// Each step only for what exists; the handles are cleared afterwards so that
// a test may open a window again in the same process.
void platform_window_close() {
    if (g_context.gl_context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(g_context.gl_context);
    }
    if (g_context.device_context) ReleaseDC(g_context.window, g_context.device_context);
    if (g_context.window) DestroyWindow(g_context.window);
    UnregisterClassA(g_context.class_name, g_context.instance);
    if (g_context.background) DeleteObject(g_context.background);
    g_context.gl_context = nullptr;
    g_context.device_context = nullptr;
    g_context.window = nullptr;
    g_context.background = nullptr;
    g_context.class_registered = false;
    g_fullscreen = false;
}

// Every pending message, WM_QUIT included, is translated and dispatched; the
// quit request is reported after the queue is empty.
bool platform_pump_events(PlatformResizeFn on_resize) {
    g_on_resize = on_resize;
    bool quit = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) quit = true;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (g_resize_pending && on_resize && g_context.window) {
        RECT client{};
        GetClientRect(g_context.window, &client);
        on_resize(client.right, client.bottom);
    }
    g_resize_pending = false;
    g_on_resize = nullptr;
    return quit;
}

// Full screen: the popup window without its frame over the whole screen the
// window is on (in its own pixels: the program is DPI-aware); back to the
// frame and the rectangle it had before.
void platform_window_set_fullscreen(bool fullscreen) {
    const HWND window = g_context.window;
    if (!window || fullscreen == g_fullscreen) return;
    g_fullscreen = fullscreen;
    if (fullscreen) {
        GetWindowRect(window, &g_windowed);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
            monitor.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN)};
        }
        const RECT& screen = monitor.rcMonitor;
        SetWindowLongA(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowPos(window, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                     screen.bottom - screen.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
        SetWindowLongA(window, GWL_STYLE, kWindowStyle);
        SetWindowPos(window, HWND_NOTOPMOST, g_windowed.left, g_windowed.top,
                     g_windowed.right - g_windowed.left, g_windowed.bottom - g_windowed.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    }
    // Outside the pump nobody heard the WM_SIZE: the next pump reports it.
    if (!g_on_resize) g_resize_pending = true;
}

// Windows keeps the desktop when a display goes away; nothing calls cleanup.
void platform_on_display_lost(PlatformCleanupFn) {}

void platform_swap() {
    if (g_context.device_context) SwapBuffers(g_context.device_context);
}

// Some drivers answer an unknown name with a small number instead of null.
void* platform_gl_proc(const char* name) {
    PROC proc = wglGetProcAddress(name);
    const auto value = reinterpret_cast<std::intptr_t>(proc);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) return nullptr;
    return reinterpret_cast<void*>(proc);
}

void platform_inhibit_screensaver(bool inhibit) {
    g_inhibit_screensaver = inhibit;
}

void platform_message_box(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    MessageBoxA(nullptr, text, caption, MB_ICONWARNING);
}

// VREFRESH answers 0 or 1 for "the hardware's default": not a rate.
int platform_display_refresh_hz() {
    if (!g_context.device_context) return 0;
    const int hz = GetDeviceCaps(g_context.device_context, VREFRESH);
    return hz > 1 ? hz : 0;
}
