/*
 * Times the scene and post passes on the GPU with a ring of four slots, each owning one
 * GL_TIME_ELAPSED query per pass. gpu_timer_begin and gpu_timer_stop bracket a pass in the slot at
 * g_current. gpu_timer_frame_done marks that slot pending and advances only when both passes were
 * bracketed. gpu_timer_take reads the slot at g_oldest once its results are available, then clears
 * it and advances. While the slot at g_current is still pending, frames go untimed, so no query is
 * restarted before it is read; until a successful init, and after end, every call returns at once.
 */
#include "render/gpu_timer.h"

namespace {

// Frames in flight: a result is normally ready two frames after its frame.
constexpr int kSlots = 4;

struct QueryFunctions {
    PFNGLGENQUERIESPROC gen;
    PFNGLDELETEQUERIESPROC del;
    PFNGLBEGINQUERYPROC begin;
    PFNGLENDQUERYPROC end;
    PFNGLGETQUERYOBJECTIVPROC get_iv;
    PFNGLGETQUERYOBJECTUI64VPROC get_ui64v;
};

struct Slot {
    // Index 0 times the scene pass and 1 the post pass, as index_of maps them; the names are made
    // once in init and kept for the slot's life.
    GLuint queries[2];  // scene, post
    bool began[2];      // this frame's pass was bracketed
    bool pending;       // complete frame waiting to be read
    float scene_scale;
};

QueryFunctions g_gl{};
bool g_running = false;
Slot g_slots[kSlots];
int g_current = 0;  // the slot the frame being drawn uses
int g_oldest = 0;   // the next slot to read

template <typename F>
bool resolve(GlLookupFn lookup, const char* name, F* out) {
    *out = reinterpret_cast<F>(lookup(name));
    return *out != nullptr;
}

int index_of(GpuPass pass) {
    return pass == GpuPass::scene ? 0 : 1;
}

}  // namespace

bool gpu_timer_init(GlLookupFn lookup) {
    g_running = false;
    QueryFunctions f{};
    if (!resolve(lookup, "glGenQueries", &f.gen) || !resolve(lookup, "glDeleteQueries", &f.del) ||
        !resolve(lookup, "glBeginQuery", &f.begin) || !resolve(lookup, "glEndQuery", &f.end) ||
        !resolve(lookup, "glGetQueryObjectiv", &f.get_iv) ||
        !resolve(lookup, "glGetQueryObjectui64v", &f.get_ui64v)) {
        return false;
    }
    g_gl = f;
    for (Slot& s : g_slots) {
        s = Slot{};
        g_gl.gen(2, s.queries);
    }
    g_current = g_oldest = 0;
    g_running = true;
    return true;
}

void gpu_timer_end() {
    if (!g_running) return;
    for (Slot& s : g_slots) g_gl.del(2, s.queries);
    g_running = false;
}

bool gpu_timer_running() {
    return g_running;
}

void gpu_timer_begin(GpuPass pass) {
    if (!g_running) return;
    Slot& s = g_slots[g_current];
    if (s.pending) return;
    g_gl.begin(GL_TIME_ELAPSED, s.queries[index_of(pass)]);
    s.began[index_of(pass)] = true;
}

void gpu_timer_stop(GpuPass pass) {
    if (!g_running) return;
    Slot& s = g_slots[g_current];
    if (s.pending || !s.began[index_of(pass)]) return;
    g_gl.end(GL_TIME_ELAPSED);
}

void gpu_timer_frame_done(float scene_scale) {
    if (!g_running) return;
    Slot& s = g_slots[g_current];
    if (s.pending) return;  // untimed frame: the ring is full
    // A frame in which either pass went unbracketed is dropped: the flags clear and the same slot
    // serves the next frame, since g_current does not advance.
    if (!s.began[0] || !s.began[1]) {
        s.began[0] = s.began[1] = false;
        return;
    }
    s.pending = true;
    s.scene_scale = scene_scale;
    g_current = (g_current + 1) % kSlots;
}

bool gpu_timer_take(GpuPassTimes* out) {
    if (!g_running) return false;
    Slot& s = g_slots[g_oldest];
    if (!s.pending) return false;
    // The post query ends last; when it is ready, so is the scene query.
    GLint ready = 0;
    g_gl.get_iv(s.queries[1], GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return false;
    GLuint64 ns[2] = {0, 0};
    g_gl.get_ui64v(s.queries[0], GL_QUERY_RESULT, &ns[0]);
    g_gl.get_ui64v(s.queries[1], GL_QUERY_RESULT, &ns[1]);
    // Nanoseconds to milliseconds: 2,500,000 ns gives 2.5 ms.
    out->scene_ms = static_cast<float>(static_cast<double>(ns[0]) * 1e-6);
    out->post_ms = static_cast<float>(static_cast<double>(ns[1]) * 1e-6);
    out->scene_scale = s.scene_scale;
    // Keeps the two query names and clears the flags and scale, so the slot can time a new frame.
    s = Slot{{s.queries[0], s.queries[1]}, {false, false}, false, 0.0f};
    g_oldest = (g_oldest + 1) % kSlots;
    return true;
}
