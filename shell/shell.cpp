#include "shell/shell.h"

#include <cstdint>

#include "game/controls.h"
#include "params/shader_params.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/adaptive_scale.h"
#include "shell/game_music.h"
#include "shell/session.h"

namespace {

void report_startup_failure(const char* text) {
    platform_window_close();
    platform_message_box("error", text);
}

// One iteration: elapsed time since the loop began (taken before the events
// of this iteration), every pending event, one frame of the session (a
// replay's frame waits for its recorded time), present, yield. The
// iteration that sees the quit request (from the window or a signal) still
// draws and presents; a replay also ends after its last frame.
void run_main_loop(Session* session, std::uint32_t t0, bool adaptive) {
    bool quit = false;
    do {
        // Unsigned difference, so the clock's wrap-around does not matter.
        const auto elapsed = static_cast<std::int32_t>(platform_millis() - t0);
        if (platform_pump_events(render_resize) || platform_end_requested()) quit = true;
        const SessionStep step = session_frame(session, elapsed);
        if (step == SessionStep::ended) break;
        if (step == SessionStep::ran) {
            platform_swap();
            if (adaptive) adaptive_scale_frame(session->elapsed);
        }
        platform_sleep_ms(1);
    } while (!quit);
}

// The demo the command line names, if any.
SessionReport open_demo(Session* session, const ShellOptions& options) {
    if (!options.record.empty()) return session_record(session, options.record);
    if (!options.replay.empty()) return session_replay_file(session, options.replay);
    return SessionReport{0, false, {}};
}

// The session's last word (the recording written, the replay's verdict)
// and the run's exit status.
int end_session(Session* session) {
    const SessionReport report = session_end(session);
    session_print(*session, report);
    return report.status;
}

}  // namespace

// Start-up order: the demo file, window, renderer, music, then the loop;
// teardown closes the window first and stops the music last, so the sound
// stream outlives the window. The demo is finished (or judged) at the end.
int shell_run(const ShellOptions& options, const Settings& settings) {
    // Caught from the start: a signal during the slow start-up still ends
    // the run after one frame, with the normal teardown.
    platform_catch_end_requests();
    // A lost display cannot be torn down; the sound stream still can.
    platform_on_display_lost(game_music_abandon);
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        platform_bind_key(static_cast<Key>(i), settings.keys[i]);
    }
    Session session;
    session_init(&session, "vaulted",
                 GameControls{settings.look_sensitivity, settings.invert_look});
    if (const SessionReport opened = open_demo(&session, options); opened.status != 0) {
        session_print(session, opened);
        return opened.status;
    }
    if (!platform_window_open(RENDER_WIDTH, RENDER_HEIGHT, kWindowTitle, settings.vsync)) {
        report_startup_failure("window_init()!");
        return end_session(&session);
    }
    if (settings.fullscreen) platform_window_set_fullscreen(true);
    render_set_scene_scale(settings.scale);
    if (!intro_init(platform_gl_proc)) {
        report_startup_failure("intro_init()!");
        return end_session(&session);
    }
    if (settings.scale_auto) {
        const bool synced = settings.vsync == Vsync::on || settings.vsync == Vsync::adaptive;
        adaptive_scale_start(settings.scale, options.fps, synced);
    }
    if (!options.mute) game_music_start(settings.music_volume, options.verbose);

    platform_inhibit_screensaver(true);
    run_main_loop(&session, platform_millis(), settings.scale_auto);
    platform_inhibit_screensaver(false);
    if (settings.scale_auto) adaptive_scale_end();

    platform_window_close();
    if (!options.mute) game_music_end();
    return end_session(&session);
}
