// Win32 end requests: the console's Ctrl+C, close, log-off and shut-down
// events only raise a flag that the game's loop reads as a close request; a
// second event of the same kind is left to the default handler, which ends the
// process at once.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace {

std::atomic<bool> g_requested{false};
std::atomic<unsigned> g_seen{0};  // one bit per console event kind

BOOL WINAPI on_console_event(DWORD event) {
    if (event > 31) return FALSE;
    const unsigned bit = 1u << event;
    if (g_seen.fetch_or(bit) & bit) return FALSE;  // the second one ends the program
    g_requested.store(true);
    // After close, log-off and shut-down the system ends the process as soon
    // as the handler returns. Waiting here gives the program the grace the
    // system allows (5 s after a close) to finish what it writes; its own exit
    // ends this thread.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void platform_catch_end_requests() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool platform_end_requested() {
    return g_requested.load();
}
