// Headless time: a virtual millisecond clock that only moves when told to.
// Atomic: the sound stream's render thread reads it while a test sets it.
#include <atomic>

#include "platform/headless/headless.h"

namespace {

std::atomic<std::uint32_t> g_millis{0};

}  // namespace

void headless_set_millis(std::uint32_t ms) {
    g_millis.store(ms, std::memory_order_relaxed);
}

std::uint32_t platform_millis() {
    return g_millis.load(std::memory_order_relaxed);
}

// Sleeping advances the virtual clock instead of waiting.
void platform_sleep_ms(std::uint32_t ms) {
    g_millis.fetch_add(ms, std::memory_order_relaxed);
}

void platform_thread_priority_highest() {}
