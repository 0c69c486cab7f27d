// SDL2 time: millisecond clock, sleep and thread priority.
#include <SDL2/SDL.h>

#include "platform/platform.h"

// SDL_GetTicks counts from library start and wraps after about 49 days, as
// the 32-bit clock the game expects.
std::uint32_t platform_millis() {
    return SDL_GetTicks();
}

void platform_sleep_ms(std::uint32_t ms) {
    SDL_Delay(ms);
}

// Needs real-time rights (or rtkit); without them the thread keeps its priority.
void platform_thread_priority_highest() {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
}
