#include "shell/shell.h"

#include <cstdint>

#include "game/controls.h"
#include "game/frame.h"
#include "params/shader_params.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/adaptive_scale.h"
#include "shell/demo_session.h"
#include "shell/game_music.h"

namespace {

void report_startup_failure(const char* text) {
    platform_window_close();
    platform_message_box("error", text);
}

// One iteration: elapsed time since the loop began (taken before the events
// of this iteration), every pending event, one game frame, present, yield.
// The iteration that sees the quit request (from the window or a signal)
// still draws and presents. A replay gives each frame its recorded time,
// waits while that lies ahead and ends after its last frame.
void run_main_loop(std::uint32_t t0, bool adaptive) {
    bool quit = false;
    do {
        // Unsigned difference, so the clock's wrap-around does not matter.
        auto elapsed = static_cast<std::int32_t>(platform_millis() - t0);
        if (platform_pump_events(render_resize) || platform_end_requested()) quit = true;
        const DemoStep step = demo_session_frame_begin(elapsed, &elapsed);
        if (step == DemoStep::end) break;
        if (step == DemoStep::run) {
            intro_frame(elapsed);
            demo_session_frame_end();
            platform_swap();
            if (adaptive) adaptive_scale_frame(elapsed);
        }
        platform_sleep_ms(1);
    } while (!quit);
}

}  // namespace

// Start-up order: the demo file, window, renderer, music, then the loop;
// teardown closes the window first and stops the music last, so the sound
// stream outlives the window. The demo is finished (or checked) at the end.
int shell_run(const ShellOptions& options, const Settings& settings) {
    // Caught from the start: a signal during the slow start-up still ends
    // the run after one frame, with the normal teardown.
    platform_catch_end_requests();
    // A lost display cannot be torn down; the sound stream still can.
    platform_on_display_lost(game_music_abandon);
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        platform_bind_key(static_cast<Key>(i), settings.keys[i]);
    }
    game_set_controls(GameControls{settings.look_sensitivity, settings.invert_look});
    if (const int status = demo_session_open(options.record, options.replay)) return status;
    if (!platform_window_open(RENDER_WIDTH, RENDER_HEIGHT, kWindowTitle, settings.vsync)) {
        report_startup_failure("window_init()!");
        return demo_session_close();
    }
    if (settings.fullscreen) platform_window_set_fullscreen(true);
    render_set_scene_scale(settings.scale);
    if (!intro_init(platform_gl_proc)) {
        report_startup_failure("intro_init()!");
        return demo_session_close();
    }
    if (settings.scale_auto) {
        const bool synced = settings.vsync == Vsync::on || settings.vsync == Vsync::adaptive;
        adaptive_scale_start(settings.scale, options.fps, synced);
    }
    if (!options.mute) game_music_start(settings.music_volume, options.verbose);

    platform_inhibit_screensaver(true);
    run_main_loop(platform_millis(), settings.scale_auto);
    platform_inhibit_screensaver(false);
    if (settings.scale_auto) adaptive_scale_end();

    platform_window_close();
    if (!options.mute) game_music_end();
    return demo_session_close();
}
