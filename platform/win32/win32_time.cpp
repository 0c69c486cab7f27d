// Win32 time: the multimedia millisecond clock, sleep and thread priority.
#include <mmsystem.h>
#include <windows.h>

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
