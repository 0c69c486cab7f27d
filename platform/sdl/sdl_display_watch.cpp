#include "platform/sdl/sdl_display_watch.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace {

constexpr unsigned kDeadlineSeconds = 1;  // the process ends by then whatever cleanup does

PlatformCleanupFn g_cleanup = nullptr;
std::thread* g_watch = nullptr;  // never destroyed at exit, so never a joinable thread there
int g_stop_pipe[2] = {-1, -1};
char g_display_name[128] = "";
XIOErrorHandler g_previous_io_handler = nullptr;
bool g_io_handler_set = false;

[[noreturn]] void end_on_deadline(int) {
    _exit(PLATFORM_EXIT_DISPLAY_LOST);
}

// The one way out after the connection is gone. Whichever thread comes second
// waits for the first to end the process.
[[noreturn]] void display_lost() {
    static std::atomic_flag started = ATOMIC_FLAG_INIT;
    if (started.test_and_set()) {
        for (;;) pause();
    }
    struct sigaction action {};
    action.sa_handler = end_on_deadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(kDeadlineSeconds);
    std::fprintf(stderr, "%s: lost the connection to the display %s; exiting\n",
                 program_invocation_short_name, g_display_name);
    std::fflush(stderr);
    if (g_cleanup) g_cleanup();
    // No exit(): static destructors and atexit handlers would run under the
    // game still mid-frame on the main thread, and Xlib must not be touched.
    _exit(PLATFORM_EXIT_DISPLAY_LOST);
}

// Xlib calls this when a request or reply on the connection fails; it must
// not return (Xlib would exit), and does not.
int on_x_io_error(Display*) {
    display_lost();
}

// Waits until the connection's socket reports a hang-up or an error, or until
// display_watch_stop writes to the stop pipe. It never reads the socket: that
// belongs to the display library.
void watch_connection(int fd, int stop_fd) {
    pollfd fds[2] = {{fd, POLLRDHUP, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLNVAL) return;  // not a socket we can watch any more
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) display_lost();
    }
}

// SDL loads libwayland-client itself; ask the copy it loaded for the socket.
int wayland_fd(void* wl_display) {
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return -1;
    using GetFd = int (*)(void*);
    auto get_fd = reinterpret_cast<GetFd>(dlsym(library, "wl_display_get_fd"));
    const int fd = get_fd ? get_fd(wl_display) : -1;
    dlclose(library);
    return fd;
}

int connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
    if (info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        std::snprintf(g_display_name, sizeof g_display_name, "%s", DisplayString(display));
        g_previous_io_handler = XSetIOErrorHandler(on_x_io_error);
        g_io_handler_set = true;
        return ConnectionNumber(display);
    }
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::snprintf(g_display_name, sizeof g_display_name, "%s (Wayland)",
                      name ? name : "wayland-0");
        return wayland_fd(info.info.wl.display);
    }
    return -1;
}

}  // namespace

void platform_on_display_lost(PlatformCleanupFn cleanup) {
    g_cleanup = cleanup;
}

void display_watch_start(SDL_Window* window) {
    if (g_watch || !window) return;
    const int fd = connection_fd(window);
    if (fd < 0 || pipe2(g_stop_pipe, O_CLOEXEC) != 0) return;
    g_watch = new std::thread(watch_connection, fd, g_stop_pipe[0]);
}

void display_watch_stop() {
    if (g_watch) {
        const char byte = 0;
        while (write(g_stop_pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
        g_watch->join();
        delete g_watch;
        g_watch = nullptr;
        close(g_stop_pipe[0]);
        close(g_stop_pipe[1]);
        g_stop_pipe[0] = g_stop_pipe[1] = -1;
    }
    if (g_io_handler_set) XSetIOErrorHandler(g_previous_io_handler);
    g_io_handler_set = false;
}
