#include "shell/shell.h"

#include <cstdint>

#include "game/frame.h"
#include "platform/platform.h"
#include "render/params/shader_params.h"
#include "render/render.h"
#include "shell/audio.h"

namespace {

void report_startup_failure(const char* text) {
    platform_window_close();
    platform_message_box("error", text);
}

// One iteration: elapsed time since the loop began (taken before the events
// of this iteration), every pending event, one game frame, present, yield.
// The iteration that sees the quit request (from the window or a signal)
// still draws and presents.
void run_main_loop(std::uint32_t t0) {
    bool quit = false;
    do {
        // Unsigned difference, so the clock's wrap-around does not matter.
        const auto elapsed = static_cast<std::int32_t>(platform_millis() - t0);
        if (platform_pump_events(render_resize) || platform_end_requested()) quit = true;
        intro_frame(elapsed);
        platform_swap();
        platform_sleep_ms(1);
    } while (!quit);
}

}  // namespace

// Start-up order: window, renderer, music, then the loop; teardown closes the
// window first and stops the music last, so the sound stream outlives the window.
int shell_run() {
    // Caught from the start: a signal during the slow start-up still ends
    // the run after one frame, with the normal teardown.
    platform_catch_end_requests();
    // A lost display cannot be torn down; the sound stream still can.
    platform_on_display_lost(audio_abandon);
    if (!platform_window_open(RENDER_WIDTH, RENDER_HEIGHT, kWindowTitle)) {
        report_startup_failure("window_init()!");
        return 0;
    }
    if (!intro_init(platform_gl_proc)) {
        report_startup_failure("intro_init()!");
        return 0;
    }
    audio_start();

    platform_inhibit_screensaver(true);
    run_main_loop(platform_millis());
    platform_inhibit_screensaver(false);

    platform_window_close();
    audio_end();
    return 0;
}
