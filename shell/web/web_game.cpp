// The game module of the browser build (a WASI reactor): the page's glue
// starts it, calls vaulted_frame from requestAnimationFrame, and forwards
// input. Every frame runs through the session, live or replaying a native
// demo, which ends with the session's verdict on the final state.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/hooks.h"
#include "game/world.h"
#include "platform/web/web_input.h"
#include "render/render.h"
#include "shell/session.h"

#define VAULTED_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The page passes the once-a-minute restart on to the music worklet.
extern "C" __attribute__((import_module("page"), import_name("musicRestart"))) void
page_music_restart();

namespace {

Session g_session;
std::string g_message;  // the last verdict or problem, for the page

}  // namespace

// Space for the page to copy a demo file into; freed by vaulted_replay_open.
VAULTED_EXPORT(vaulted_alloc) void* vaulted_alloc(std::uint32_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

// Scene scale as the native --scale, and the canvas's drawing size. False
// when a shader did not build (the glue has shown why). The page plays with
// the default look.
VAULTED_EXPORT(vaulted_start) int vaulted_start(float scale, int width, int height) {
    render_set_scene_scale(scale);
    render_resize(width, height);
    if (!intro_init(nullptr)) return 0;
    game_set_music_restart_hook(page_music_restart);
    session_init(&g_session, "vaulted", GameControls{});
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
    const SessionReport report = session_replay_bytes(&g_session, data, bytes, name);
    std::free(data);
    g_message = report.text;
    return report.status;
}

// One turn of the page's loop at live_elapsed ms since it began: 0 a frame
// ran, 1 a replay's next frame is not due yet, 2 the replay has ended.
VAULTED_EXPORT(vaulted_frame) int vaulted_frame(std::int32_t live_elapsed) {
    switch (session_frame(&g_session, live_elapsed)) {
        case SessionStep::ran:
            return 0;
        case SessionStep::wait:
            return 1;
        case SessionStep::ended:
            break;
    }
    return 2;
}

// After the replay's last frame: 0 when the final state is the recorded one,
// 1 when it differs; vaulted_message has the session's words for it.
VAULTED_EXPORT(vaulted_replay_verdict) int vaulted_replay_verdict() {
    const SessionReport report = session_end(&g_session);
    g_message = report.text;
    return report.status;
}

VAULTED_EXPORT(vaulted_message) const char* vaulted_message() {
    return g_message.c_str();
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
