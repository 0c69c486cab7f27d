#include "platform/win32/win32_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr DWORD kChunk = 4096;

HANDLE g_console = INVALID_HANDLE_VALUE;  // the console's screen buffer
HANDLE g_pipe = nullptr;                  // read end: what the streams wrote
HANDLE g_relay = nullptr;                 // the thread that shows it
bool g_relay_out = false;                 // stdout, stderr write into the pipe
bool g_relay_err = false;

HANDLE stream_handle(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// What the C runtime holds for the stream: without a usable handle at start
// (a window program started from a console or Explorer) its writes go nowhere.
bool leads_somewhere(std::FILE* stream) {
    const HANDLE handle = stream_handle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (handle == reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2))) return false;
    return GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool on_console(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(stream_handle(stream), &mode) != FALSE;
}

// The length of the text up to the end of its last whole UTF-8 sequence: a
// sequence split between two writes waits for its other bytes.
DWORD whole_sequences(const unsigned char* text, DWORD length) {
    for (DWORD back = 1; back <= 4 && back <= length; ++back) {
        const unsigned char c = text[length - back];
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        const DWORD needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? length - back : length;
    }
    return length;
}

// Shows what the streams write, as UTF-16, whatever the console's code page.
DWORD WINAPI relay(void*) {
    unsigned char bytes[kChunk + 4];
    wchar_t wide[kChunk + 4];
    DWORD kept = 0;
    DWORD got = 0;
    while (ReadFile(g_pipe, bytes + kept, kChunk, &got, nullptr) && got > 0) {
        const DWORD length = kept + got;
        const DWORD whole = whole_sequences(bytes, length);
        const int count = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                                              static_cast<int>(whole), wide, kChunk + 4);
        DWORD written = 0;
        if (count > 0) WriteConsoleW(g_console, wide, static_cast<DWORD>(count), &written, nullptr);
        kept = length - whole;
        std::memmove(bytes, bytes + whole, kept);
    }
    return 0;
}

// At exit: the last text through, then the relay ends with its pipe.
void finish_relay() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_relay_out) _close(1);
    if (g_relay_err) _close(2);
    WaitForSingleObject(g_relay, INFINITE);
}

// The streams shown on the console write into a pipe that the relay thread
// reads. A stream that had nowhere to go at start may hold no descriptor at
// all (Wine's C runtime gives it -2, and freopen refuses it): it gets its
// standard one.
bool start_relay(bool out, bool err) {
    g_console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE write_end = nullptr;
    if (g_console == INVALID_HANDLE_VALUE || !CreatePipe(&g_pipe, &write_end, nullptr, 0)) {
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    if (fd < 0) return false;
    g_relay = CreateThread(nullptr, 0, relay, nullptr, 0, nullptr);
    if (!g_relay) return false;
    const struct {
        bool relayed;
        std::FILE* stream;
        int fd;
    } streams[] = {{out, stdout, 1}, {err, stderr, 2}};
    for (const auto& s : streams) {
        if (!s.relayed) continue;
        std::fflush(s.stream);
        _dup2(fd, s.fd);
        if (_fileno(s.stream) != s.fd) s.stream->_file = s.fd;
    }
    _close(fd);
    g_relay_out = out;
    g_relay_err = err;
    std::atexit(finish_relay);
    return true;
}

}  // namespace

bool win32_console_attach() {
    const bool out = leads_somewhere(stdout);
    const bool err = leads_somewhere(stderr);
    // Attaching fails when the parent has no console (Explorer, a shortcut);
    // ACCESS_DENIED means this process has one already.
    const bool attached = (!out || !err) && (AttachConsole(ATTACH_PARENT_PROCESS) ||
                                             GetLastError() == ERROR_ACCESS_DENIED);
    // The game's text is UTF-8 (paths with any letter). Through the C runtime
    // the console would take it in its own code page, and a letter split
    // between two writes apart (the runtime writes an unbuffered stream a
    // byte at a time): the relay shows it whole, as UTF-16, and leaves the
    // console's code page alone. A stream already on a console (Wine hands a
    // window program its parent's) goes through the relay too.
    const bool relay_out = out ? on_console(stdout) : attached;
    const bool relay_err = err ? on_console(stderr) : attached;
    if (!relay_out && !relay_err) return false;
    return start_relay(relay_out, relay_err);
}
