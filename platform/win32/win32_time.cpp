// Win32 time: the multimedia millisecond clock, sleep and thread priority.
// windows.h first: mmsystem.h builds on it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include "platform/platform.h"

// Milliseconds since Windows started; wraps after about 49.7 days.
std::uint32_t platform_millis() {
    return timeGetTime();
}

void platform_sleep_ms(std::uint32_t ms) {
    Sleep(ms);
}

void platform_thread_priority_highest() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}
