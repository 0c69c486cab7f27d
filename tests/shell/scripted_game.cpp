#include "tests/shell/scripted_game.h"

#include <memory>

#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/adaptive_scale.h"
#include "shell/game_music.h"
#include "shell/shell.h"
#include "tests/game/scripted_input.h"

const ScriptedLook SCRIPTED_LOOKS[SCRIPTED_LOOK_COUNT] = {
    {"defaults", 1.0f, false, false},
    {"look-2.5-inverted", 2.5f, true, false},
    {"look-0.5", 0.5f, false, false},
    {"controller", 1.5f, true, true},
};

namespace {

struct Game {
    std::unique_ptr<ScriptedInput> script;  // live input set at every pump, or none
    bool pad = false;                       // a controller moved at every pump too
    int quit_at_pump = 0;                   // 0: never (a replay ends by itself)
    int pumps = 0;
    std::int32_t script_time = 0;  // the script's time at the last pump
    ScriptedRun run;
};
Game g;

// Takes the renderer's place at the end of each frame.
void capture_state(std::int32_t elapsed) {
    g.run.elapsed.push_back(elapsed);
    g.run.states.push_back(world_hash());
}

void fresh(std::uint32_t seed, bool pad, int quit_at_pump) {
    world_reset_defaults();
    headless_input_reset();
    headless_set_millis(0);
    g = Game{};
    if (seed != 0) g.script = std::make_unique<ScriptedInput>(seed);
    g.pad = pad;
    g.quit_at_pump = quit_at_pump;
}

}  // namespace

// ---- fake window: the pump sets the next frame's live input and moves the
// clock on by an uneven step (the loop's 1 ms sleep comes on top).
bool platform_window_open(int, int, const char*, Vsync) {
    g.run.window_opened = true;
    return true;
}
void platform_window_close() {}
void platform_window_set_fullscreen(bool) {}
bool platform_pump_events(PlatformResizeFn) {
    ++g.pumps;
    if (g.script) {
        const std::int32_t next = g.script->next_frame();
        headless_set_millis(platform_millis() + static_cast<std::uint32_t>(next - g.script_time));
        g.script_time = next;
    }
    if (g.pad) {
        // Sticks sweeping, the trigger pulled now and then, buttons in turn.
        const int n = g.pumps;
        headless_set_pad(PadState{true, static_cast<std::int16_t>((n * 977) % 65536 - 32768),
                                  static_cast<std::int16_t>((n * 1553) % 65536 - 32768),
                                  static_cast<std::int16_t>((n * 2311) % 65536 - 32768),
                                  static_cast<std::int16_t>((n * 419) % 65536 - 32768),
                                  static_cast<std::int16_t>(n % 90 < 30 ? 32767 : 0),
                                  static_cast<std::uint16_t>(n % 200 < 100 ? 0 : PAD_A | PAD_Y)});
    }
    return g.quit_at_pump != 0 && g.pumps >= g.quit_at_pump;
}
void platform_swap() {}
void* platform_gl_proc(const char*) {
    return nullptr;
}
void platform_inhibit_screensaver(bool) {}
void platform_message_box(const char*, const char*) {}
void platform_catch_end_requests() {}
bool platform_end_requested() {
    return false;
}
void platform_on_display_lost(PlatformCleanupFn) {}

// ---- fake renderer and music: the initial world as intro_init writes it,
// and the state capture in draw_frame's place.
bool intro_init(GlLookupFn) {
    game_init();
    game_set_draw_hook(capture_state);
    return true;
}
void render_resize(int, int) {}
void adaptive_scale_start(float, int, bool) {}
void adaptive_scale_frame(std::int32_t) {}
void adaptive_scale_end() {}
void render_set_scene_scale(float) {}
void game_music_start(float, bool) {}
void game_music_end() {}
void game_music_abandon() {}

ScriptedRun scripted_game_play(const ShellOptions& options, const ScriptedLook& look,
                               std::uint32_t seed, int frames) {
    fresh(seed, look.pad, frames);
    Settings settings;
    settings.look_sensitivity = look.look_sensitivity;
    settings.invert_look = look.invert_look;
    g.run.status = shell_run(options, settings);
    return g.run;
}

ScriptedRun scripted_game_run(const ShellOptions& options, const Settings& settings,
                              std::uint32_t seed, int quit_at_pump) {
    fresh(seed, seed != 0, quit_at_pump);
    g.run.status = shell_run(options, settings);
    return g.run;
}
