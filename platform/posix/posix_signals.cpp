// Requests to end from outside, on POSIX systems (shared by the SDL and
// headless backends): SIGTERM from a desktop's log-out or a service manager,
// SIGHUP when the terminal closes, SIGINT from Ctrl+C.
#include <signal.h>

#include <csignal>
#include <initializer_list>

#include "platform/platform.h"

namespace {

volatile std::sig_atomic_t g_end_signal = 0;

void on_end_signal(int signal_number) {
    g_end_signal = signal_number;
}

}  // namespace

void platform_catch_end_requests() {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0) continue;
        // An ignored signal stays ignored: nohup, or a job started in the
        // background by a non-interactive shell, wants exactly that.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_end_signal;
        sigemptyset(&action.sa_mask);
        // Back to the default after the first: a second Ctrl+C ends at once.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(signal_number, &action, nullptr);
    }
}

bool platform_end_requested() {
    return g_end_signal != 0;
}
