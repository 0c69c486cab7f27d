#include "platform/win32/win32_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT g_old_output_cp = 0;

void restore_output_cp() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_old_output_cp != 0) SetConsoleOutputCP(g_old_output_cp);
}

// What the C runtime holds for the stream: without a usable handle at start
// (a window program started from a console or Explorer) its writes go nowhere.
bool leads_somewhere(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (handle == reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2))) return false;
    return GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool win32_console_attach() {
    const bool out = leads_somewhere(stdout);
    const bool err = leads_somewhere(stderr);
    if (out && err) return false;
    // Fails when the parent has no console (Explorer, a shortcut); ACCESS_DENIED
    // means this process has one already.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
        return false;
    }
    bool attached = false;
    if (!out && std::freopen("CONOUT$", "w", stdout)) attached = true;
    if (!err && std::freopen("CONOUT$", "w", stderr)) attached = true;
    if (!attached) return false;
    // The game's text is UTF-8 (paths with any letter); the console shows it
    // in its output code page, which is the player's again when the game ends.
    g_old_output_cp = GetConsoleOutputCP();
    if (g_old_output_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restore_output_cp);
    } else {
        g_old_output_cp = 0;
    }
    return true;
}
