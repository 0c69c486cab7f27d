// Headless time: a virtual millisecond clock that only moves when told to.
#include "platform/headless/headless.h"

namespace {

std::uint32_t g_millis = 0;

}  // namespace

void headless_set_millis(std::uint32_t ms) {
    g_millis = ms;
}

std::uint32_t platform_millis() {
    return g_millis;
}

// Sleeping advances the virtual clock instead of waiting.
void platform_sleep_ms(std::uint32_t ms) {
    g_millis += ms;
}

void platform_thread_priority_highest() {}
