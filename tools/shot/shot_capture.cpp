/*
 * Drives the game's own frame and renderer from a script. shot_open comes first: it opens the
 * window, runs intro_init, installs the draw hook, and checks the programs and the viewport.
 * shot_frame sets the headless clock and runs one session frame. The game calls the hook at its
 * draw step, and the hook draws only while g_draw is set, passing g_timing on; shot_frame sets
 * both before the frame and clears both after it. shot_read copies the back buffer into a top-down
 * image and must come before shot_present, which swaps. The product and reference shader sets are
 * kept side by side so both passes can switch between them.
 */
#include "tools/shot/shot_capture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "params/shader_params.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/gpu_timer.h"
#include "render/reference_shaders/reference_shaders.h"
#include "render/render.h"
#include "render/shaders/shader_sources.h"

namespace {

// The one session shot_session hands out: main initialises it, and every shot_frame runs through
// it.
Session g_session;
// Set only for the span of one shot_frame call, so a draw hook fired at any other time draws
// nothing and never writes into a timing the caller no longer owns.
bool g_draw = false;
ShotTiming* g_timing = nullptr;

double now_ms() {
    using clock = std::chrono::steady_clock;
    // The steady clock's epoch is arbitrary, so only the difference of two readings means
    // anything.
    return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

// Processor time of all threads of the process (the renderer's included).
double cpu_ms() {
    timespec t{};
    // Counts processor time rather than wall time, so time spent waiting on glFinish is not
    // included while a software renderer's busy threads are.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Example: 2 s and 500000 ns give 2000.5 ms.
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Takes draw_frame's place as the game's last frame step.
void shot_draw_hook(std::int32_t elapsed) {
    if (g_draw) shot_draw(elapsed, g_timing);
}

// Fragment programs of both passes: the product shaders intro_init built, and
// the straight reference shaders, built on first use.
struct ShaderSet {
    GLuint scene = 0;
    GLuint post = 0;
    GLuint bloom = 0;  // the product post pass's bloom lines; 0: the post shader blooms alone
};
// Filled once by shot_open from what intro_init built.
ShaderSet g_product;
// Stays all zero until shot_use_straight_shaders first builds it; a zero scene program marks it as
// unbuilt.
ShaderSet g_straight;

// Points both pipelines' fragment stages, and the programs the passes upload
// fpar to, at the given set.
void use_shader_set(const ShaderSet& set) {
    const GlFunctionTable& gl = glFunctions;
    RenderObjects& r = renderObjects;
    r.sceneProgram = set.scene;
    r.postProgram = set.post;
    r.bloomProgram = set.bloom;
    // Only the fragment stage is swapped; each pipeline's other stages stay as they were.
    gl.glUseProgramStages(r.scenePipeline, GL_FRAGMENT_SHADER_BIT, set.scene);
    gl.glUseProgramStages(r.postPipeline, GL_FRAGMENT_SHADER_BIT, set.post);
}

// Looks both query functions up through the platform rather than the game's function table. A
// program of 0 counts as a failed build and has an empty log.
bool check_program(GLuint program, const char* name, std::string* error) {
    auto get_iv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(platform_gl_proc("glGetProgramiv"));
    auto get_log =
        reinterpret_cast<PFNGLGETPROGRAMINFOLOGPROC>(platform_gl_proc("glGetProgramInfoLog"));
    if (!get_iv || !get_log) {
        *error = "the driver lacks glGetProgramiv or glGetProgramInfoLog";
        return false;
    }
    GLint linked = GL_FALSE;
    get_iv(program, GL_LINK_STATUS, &linked);
    // A zero name means the program was never created, so no log is read for it.
    if (program != 0 && linked == GL_TRUE) return true;
    // Zero-filled so the message ends properly when no log is read; a longer log is cut to fit the
    // 4096 bytes.
    char log[4096] = {};
    if (program != 0) get_log(program, sizeof log, nullptr, log);
    *error = std::string("the ") + name + " program did not build:\n" + log;
    return false;
}

}  // namespace

bool shot_open(std::string* error) {
    // Input and the clock are reset before the window opens, so the game starts at time 0 with
    // nothing held.
    headless_input_reset();
    headless_set_millis(0);
    if (!platform_window_open(RENDER_WIDTH, RENDER_HEIGHT, "vaulted shot")) {
        *error = "cannot open a 1080 x 720 window with an OpenGL 4.4 compatibility context";
        return false;
    }
    if (!intro_init(platform_gl_proc)) {
        *error = "intro_init failed: a GL entry point is missing";
        return false;
    }
    // From here the game's draw step goes through shot_draw_hook, which is gated by shot_frame.
    game_set_draw_hook(shot_draw_hook);
    // Timed draws also report the GPU's own time when the driver can say.
    gpu_timer_init(platform_gl_proc);
    // Recorded now, before any switch to the reference set overwrites these renderObjects fields.
    g_product = ShaderSet{renderObjects.sceneProgram, renderObjects.postProgram,
                          renderObjects.bloomProgram};
    // Cleared, so the reference set is built anew after each shot_open.
    g_straight = ShaderSet{};
    // The first program that did not link stops the chain, and *error holds its log.
    if (!check_program(renderObjects.vertexProgram, "vertex", error) ||
        !check_program(renderObjects.sceneProgram, "scene", error) ||
        !check_program(renderObjects.postProgram, "post", error) ||
        !check_program(renderObjects.bloomProgram, "bloom", error)) {
        return false;
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // shot_read always reads RENDER_WIDTH x RENDER_HEIGHT, so a smaller drawable fails here
    // instead of giving wrong pictures.
    if (viewport[2] != RENDER_WIDTH || viewport[3] != RENDER_HEIGHT) {
        *error = "the window's drawable is not 1080 x 720 (screen too small?)";
        return false;
    }
    return true;
}

bool shot_use_straight_shaders(bool straight, std::string* error) {
    if (!straight) {
        use_shader_set(g_product);
        return true;
    }
    // Built once; later calls reuse these programs.
    if (g_straight.scene == 0) {
        const char* scene = reference_scene_shader_source;
        const char* post = reference_post_shader_source;
        // glCreateShaderProgramv compiles and links a separable single-stage program, which is
        // what glUseProgramStages binds into a pipeline.
        g_straight.scene = glFunctions.glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &scene);
        g_straight.post = glFunctions.glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &post);
        if (!check_program(g_straight.scene, "straight scene", error) ||
            !check_program(g_straight.post, "straight post", error)) {
            return false;
        }
    }
    // The reference set has no bloom program, so bloomProgram is 0 while it is in use.
    use_shader_set(g_straight);
    return true;
}

// Untimed, this is just draw_frame. Timed, it runs both passes itself and puts glFinish around
// each, so each wall-clock span covers only that pass's GL work.
void shot_draw(std::int32_t elapsed, ShotTiming* timing) {
    if (!timing) {
        draw_frame(elapsed);
        return;
    }
    // Drains work queued earlier so it is not counted against the scene pass.
    glFinish();
    // Every earlier frame's queries are done now: read them all, so that this
    // draw has a free slot and its results are the only ones left.
    GpuPassTimes gpu{-1.0f, -1.0f, 0.0f};
    while (gpu_timer_take(&gpu)) {
    }
    // Reset after the drain so an older frame's result cannot stand in for this one; -1 stays when
    // the timer gives nothing.
    gpu = GpuPassTimes{-1.0f, -1.0f, 0.0f};
    const double t0 = now_ms();
    const double c0 = cpu_ms();
    render_scene_pass(elapsed);
    glFinish();
    const double t1 = now_ms();
    const double c1 = cpu_ms();
    render_post_pass();
    glFinish();
    // Example: t0 100, t1 112.5 and 120 at the end give scene 12.5 ms and post 7.5 ms.
    timing->scene_ms = t1 - t0;
    timing->post_ms = now_ms() - t1;
    timing->scene_cpu_ms = c1 - c0;
    timing->post_cpu_ms = cpu_ms() - c1;
    // One read after both passes; without a result, both GPU times stay -1.
    gpu_timer_take(&gpu);
    timing->scene_gpu_ms = gpu.scene_ms;
    timing->post_gpu_ms = gpu.post_ms;
}

void shot_fresh_world() {
    // Resets the world records before game_init, then clears any input the script left held.
    world_reset_defaults();
    game_init();
    headless_input_reset();
}

void shot_close() {
    gpu_timer_end();
    platform_window_close();
}

// Takes the vector by value, so sorting leaves the caller's log in frame order. Example: {4,1,3,2}
// sorts to {1,2,3,4} and gives (2+3)/2 = 2.5, while {5,1,3} gives 3. print_medians never passes an
// empty log.
double shot_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

Session* shot_session() {
    return &g_session;
}

void shot_frame(std::int32_t elapsed, bool draw, ShotTiming* timing) {
    // Set before session_frame so the game reads this frame's time.
    headless_set_millis(static_cast<std::uint32_t>(elapsed));
    g_draw = draw;
    g_timing = timing;
    session_frame(&g_session, elapsed);
    // Cleared again even when the frame did not draw, so the hook stays off between frames.
    g_draw = false;
    g_timing = nullptr;
}

void shot_read(ShotImage* image) {
    image->width = RENDER_WIDTH;
    image->height = RENDER_HEIGHT;
    image->rgb.resize(static_cast<std::size_t>(RENDER_WIDTH) * RENDER_HEIGHT * 3);
    // Alignment 1 packs each row as exactly width x 3 bytes, matching the vector's tight layout.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The back buffer holds the frame just drawn until shot_present swaps it away.
    glReadBuffer(GL_BACK);
    // GL rows run bottom-up; images top-down.
    for (int y = 0; y < RENDER_HEIGHT; ++y) {
        // Example: GL row 0, the bottom row, goes to image row 719.
        const int row = RENDER_HEIGHT - 1 - y;
        glReadPixels(0, y, RENDER_WIDTH, 1, GL_RGB, GL_UNSIGNED_BYTE,
                     &image->rgb[static_cast<std::size_t>(row) * RENDER_WIDTH * 3]);
    }
}

void shot_present() {
    // Comes after shot_read: once the swap happens, the back buffer no longer holds the drawn
    // frame.
    platform_swap();
    platform_pump_events(render_resize);
}

void shot_fly_camera(float x, float y, float z, float yaw, float pitch) {
    flyMode = true;
    viewCamera.position = Vec3{x, y, z};
    viewCamera.yaw = yaw;
    viewCamera.pitch = pitch;
}

void shot_set_score(int value) {
    score = value;
}

void shot_set_weapon(float weapon) {
    fpar[3].x = weapon;
    fpar[3].z = 0.0f;  // no kick: ready to fire
}

void shot_set_enemy(int index, float x, float y, float z, float state) {
    // set_scene keeps index below 8, because read_script caps the enemy list at 8.
    EnemyRecord& e = enemyRecords[index];
    e.position = Vec3{x, y, z};
    e.state = state;
    // Full health, so a placed enemy starts whole.
    e.health = 1.0f;
}
