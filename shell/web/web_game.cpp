// The game module of the browser build (a WASI reactor): the page's glue
// starts it, calls vaulted_frame from requestAnimationFrame, and forwards
// input. Replays of native demos run here too, frame by frame, ending with the
// native game's verdict on the final state.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "game/demo.h"
#include "game/frame.h"
#include "game/hooks.h"
#include "game/input.h"
#include "game/world.h"
#include "platform/web/web_input.h"
#include "render/render.h"

#define VAULTED_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The page passes the once-a-minute restart on to the music worklet.
extern "C" __attribute__((import_module("page"), import_name("musicRestart"))) void
page_music_restart();

namespace {

enum FrameResult : int { kFrameRan = 0, kFrameWaiting = 1, kReplayEnded = 2 };

bool g_replaying = false;
Demo g_demo;
std::size_t g_next = 0;
char g_message[256] = "";  // the last verdict or problem, for the page

}  // namespace

// Space for the page to copy a demo file into; freed by vaulted_replay_open.
VAULTED_EXPORT(vaulted_alloc) void* vaulted_alloc(std::uint32_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

// Scene scale as the native --scale, and the canvas's drawing size. False
// when a shader did not build (the glue has shown why).
VAULTED_EXPORT(vaulted_start) int vaulted_start(float scale, int width, int height) {
    render_set_scene_scale(scale);
    render_resize(width, height);
    if (!intro_init(nullptr)) return 0;
    game_set_music_restart_hook(page_music_restart);
    return 1;
}

VAULTED_EXPORT(vaulted_resize) void vaulted_resize(int width, int height) {
    render_resize(width, height);
}

VAULTED_EXPORT(vaulted_key) void vaulted_key(int key, int down) {
    web_input_key(key, down != 0);
}

VAULTED_EXPORT(vaulted_mouse) void vaulted_mouse(int dx, int dy) {
    web_input_mouse(dx, dy);
}

VAULTED_EXPORT(vaulted_foreground) void vaulted_foreground(int foreground) {
    web_input_foreground(foreground != 0);
}

// Takes a whole demo file (from vaulted_alloc) and replays it from now on.
// Returns 0, or 2 when it is not a sound demo (vaulted_message says why).
VAULTED_EXPORT(vaulted_replay_open)
int vaulted_replay_open(std::uint8_t* data, std::uint32_t bytes, const char* name) {
    g_demo = Demo{};
    const DemoProblem problem = demo_parse(data, bytes, &g_demo);
    std::free(data);
    if (problem.error != DemoError::none) {
        std::snprintf(g_message, sizeof g_message, "cannot replay %s: %s", name,
                      demo_problem_text(problem).c_str());
        return 2;
    }
    g_replaying = true;
    g_next = 0;
    input_set_mode(InputMode::replay);
    return 0;
}

// One turn of the page's loop at live_elapsed ms since it began: a frame,
// or while replaying the demo's next frame once its time has come.
VAULTED_EXPORT(vaulted_frame) int vaulted_frame(std::int32_t live_elapsed) {
    if (!g_replaying) {
        input_begin_frame(nullptr);
        intro_frame(live_elapsed);
        return kFrameRan;
    }
    if (g_next >= g_demo.frames.size()) return kReplayEnded;
    const DemoFrame& frame = g_demo.frames[g_next];
    if (live_elapsed < frame.elapsed) return kFrameWaiting;
    input_begin_frame(&frame.input);
    intro_frame(frame.elapsed);
    ++g_next;
    return kFrameRan;
}

// After the replay's last frame: 0 when the final state is the recorded one,
// 1 when it differs; vaulted_message has the native game's words for it.
VAULTED_EXPORT(vaulted_replay_verdict) int vaulted_replay_verdict(const char* name) {
    const std::uint64_t hash = world_hash();
    if (hash != g_demo.final_hash) {
        std::snprintf(g_message, sizeof g_message,
                      "replay of %s: the final state differs from the recording "
                      "(hash %016" PRIx64 ", the demo expects %016" PRIx64 ")",
                      name, hash, g_demo.final_hash);
        return 1;
    }
    std::snprintf(g_message, sizeof g_message,
                  "replayed %zu frames of %s: the final state matches the recording (%016" PRIx64
                  ")",
                  g_demo.frames.size(), name, hash);
    return 0;
}

VAULTED_EXPORT(vaulted_message) const char* vaulted_message() {
    return g_message;
}

// Test hook: the view the last frame drew, for checks that input moves and
// turns the player. out receives the eye's x, y, z (above the player's body,
// or the free camera in fly mode), then yaw and pitch.
VAULTED_EXPORT(vaulted_view_pose) void vaulted_view_pose(float* out) {
    out[0] = fpar[1].x;
    out[1] = fpar[1].y;
    out[2] = fpar[1].z;
    out[3] = viewCamera.yaw;
    out[4] = viewCamera.pitch;
}
