/*
 * Builds and drives the desktop render pipeline. intro_init resolves the GL entry points and makes
 * one separable vertex program shared by three fragment programs (scene, post, bloom), each in its
 * own pipeline. It also makes the off-screen scene framebuffer, two bloom framebuffers and three
 * uniform buffers, then hands draw_frame to the game. Each frame the scene pass uploads the light,
 * ball and enemy mirrors and draws into the scene image; the post pass sums bloom lines from it
 * and draws the window image from all three textures. g_scene_width and g_scene_height size the
 * scene and bloom images, and render_set_scene_scale rebuilds them when they change.
 */
#include "render/render.h"

#include <cmath>

#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "params/shader_params.h"
#include "render/gpu_timer.h"
#include "render/shaders/shader_sources.h"

RenderObjects renderObjects;

namespace {

constexpr float MIN_SCENE_SCALE = 0.25f;

int g_scene_width = RENDER_WIDTH;
int g_scene_height = RENDER_HEIGHT;
// The window's viewport, which a scaled scene pass leaves and the post pass restores.
GLint g_window_viewport[4] = {0, 0, RENDER_WIDTH, RENDER_HEIGHT};

bool scene_scaled() {
    return g_scene_width != RENDER_WIDTH || g_scene_height != RENDER_HEIGHT;
}

GLuint make_program(GLenum stage, const char* source) {
    return glFunctions.glCreateShaderProgramv(stage, 1, &source);
}

// Needs renderObjects.vertexProgram made first. The pipeline is left bound, so the last one made
// stays current until a pass binds its own.
GLuint make_pipeline(GLuint fragment_program) {
    const GlFunctionTable& gl = glFunctions;
    GLuint pipeline = 0;
    gl.glGenProgramPipelines(1, &pipeline);
    gl.glBindProgramPipeline(pipeline);
    gl.glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, renderObjects.vertexProgram);
    gl.glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment_program);
    return pipeline;
}

// One level at the scene image size, attached to the bound framebuffer. The
// colour image gets nearest filtering, one scene texel per window pixel at 1:1.
GLuint make_target_texture(GLenum format, GLenum attachment, bool nearest) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Immutable storage at the current scene size; a new size needs new textures, which
    // render_set_scene_scale makes.
    glFunctions.glTexStorage2D(GL_TEXTURE_2D, 1, format, g_scene_width, g_scene_height);
    if (nearest) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glFunctions.glFramebufferTexture(GL_FRAMEBUFFER, attachment, texture, 0);
    return texture;
}

// Size of bloom image axis (0 rows, 1 columns): the window's pixels along the
// lines it sums, the scene's texels across them.
void bloom_size(int axis, int* width, int* height) {
    *width = axis == 0 ? RENDER_WIDTH : g_scene_width;
    *height = axis == 0 ? g_scene_height : RENDER_HEIGHT;
}

// Both bloom images at the current scene size, attached to their framebuffers.
void make_bloom_targets() {
    RenderObjects& r = renderObjects;
    for (int axis = 0; axis < 2; ++axis) {
        int width = 0, height = 0;
        bloom_size(axis, &width, &height);
        // The framebuffer is bound before the image is attached to it; at scale 0.5 axis 0 is 1080
        // x 360 and axis 1 is 540 x 720.
        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, r.bloomFramebuffers[axis]);
        glGenTextures(1, &r.bloomTextures[axis]);
        glBindTexture(GL_TEXTURE_2D, r.bloomTextures[axis]);
        glFunctions.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGB10_A2, width, height);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glFunctions.glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                         r.bloomTextures[axis], 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The bloom's two line sums from the scene image, for the post pass.
void draw_bloom_lines() {
    const GlFunctionTable& gl = glFunctions;
    const RenderObjects& r = renderObjects;
    gl.glBindProgramPipeline(r.bloomPipeline);
    // The scene image goes on the active unit, which the previous post pass left at unit 0.
    glBindTexture(GL_TEXTURE_2D, r.colorTexture);
    for (int axis = 0; axis < 2; ++axis) {
        int width = 0, height = 0;
        bloom_size(axis, &width, &height);
        // Window pixels along the summed lines: 1080 for rows, 720 for columns. fpar[0] carries
        // (axis, that count, 0, 0) and the other three vectors are zero.
        const float pixels = static_cast<float>(axis == 0 ? RENDER_WIDTH : RENDER_HEIGHT);
        const Vec4 bloom_fpar[4] = {{static_cast<float>(axis), pixels, 0.0f, 0.0f}, {}, {}, {}};
        gl.glBindFramebuffer(GL_FRAMEBUFFER, r.bloomFramebuffers[axis]);
        glViewport(0, 0, width, height);
        gl.glProgramUniform4fv(r.bloomProgram, 0, 4, &bloom_fpar[0].x);
        glRects(-1, -1, 1, 1);
    }
}

GLuint make_uniform_buffer(GLsizeiptr bytes, GLuint binding) {
    const GlFunctionTable& gl = glFunctions;
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    // Allocates the bytes with no contents; the mirrors fill them in each scene pass.
    gl.glBufferData(GL_UNIFORM_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    // The indexed binding stays for the buffer's life, so upload only rebinds the generic target,
    // and unbinding that leaves this one in place.
    gl.glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, 0, bytes);
    return buffer;
}

void upload(GLuint buffer, const void* mirror, GLsizeiptr bytes) {
    glFunctions.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glFunctions.glBufferSubData(GL_UNIFORM_BUFFER, 0, bytes, mirror);
    glFunctions.glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Only the fields the block carries: centre and state (the shader's size
// parameter), the reserved vector and health.
void fill_enemy_block() {
    for (int i = 0; i < NR_ENEMIES; ++i) {
        const EnemyRecord& e = enemyRecords[i];
        // The enemy's state rides in the w of its position vector and its health in the w of the
        // second vector.
        enemyBlock.enemies[i].position = Vec4{e.position.x, e.position.y, e.position.z, e.state};
        enemyBlock.enemies[i].other = Vec4{e.reserved.x, e.reserved.y, e.reserved.z, e.health};
    }
}

}  // namespace

bool intro_init(GlLookupFn lookup) {
    if (!load_gl_functions(lookup)) return false;
    const GlFunctionTable& gl = glFunctions;
    RenderObjects& r = renderObjects;

    // The vertex program comes first because make_pipeline pairs each fragment program with it.
    r.vertexProgram = make_program(GL_VERTEX_SHADER, vertex_shader_source);
    r.sceneProgram = make_program(GL_FRAGMENT_SHADER, scene_shader_source);
    r.postProgram = make_program(GL_FRAGMENT_SHADER, post_shader_source);
    r.bloomProgram = make_program(GL_FRAGMENT_SHADER, bloom_shader_source);
    r.scenePipeline = make_pipeline(r.sceneProgram);
    r.postPipeline = make_pipeline(r.postProgram);
    r.bloomPipeline = make_pipeline(r.bloomProgram);

    // Records the viewport current at start-up as the window's, which the post pass restores each
    // frame.
    glGetIntegerv(GL_VIEWPORT, g_window_viewport);
    gl.glGenFramebuffers(1, &r.sceneFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, r.sceneFramebuffer);
    r.colorTexture = make_target_texture(GL_RGBA8, GL_COLOR_ATTACHMENT0, true);
    r.depthTexture = make_target_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, false);
    const GLenum draw_buffer = GL_COLOR_ATTACHMENT0;
    gl.glDrawBuffers(1, &draw_buffer);
    // The bloom framebuffers are made once here; make_bloom_targets only attaches new images to
    // them, on a rescale too.
    gl.glGenFramebuffers(2, r.bloomFramebuffers);
    make_bloom_targets();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    r.lightBuffer = make_uniform_buffer(sizeof(LightBlock), 0);
    r.ballBuffer = make_uniform_buffer(sizeof(BallBlock), 1);
    r.enemyBuffer = make_uniform_buffer(sizeof(EnemyBlock), 2);

    game_init();  // start values of the shader mirrors and the initial world
    game_set_draw_hook(draw_frame);
    return true;
}

void render_scene_pass(std::int32_t elapsed) {
    const GlFunctionTable& gl = glFunctions;
    const RenderObjects& r = renderObjects;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, r.sceneFramebuffer);
    gl.glBindProgramPipeline(r.scenePipeline);
    // Milliseconds to seconds in the mirror itself, so the post pass sees the same time: 2500 ms
    // gives 2.5.
    fpar[0].x = static_cast<float>(elapsed) * 0.001f;

    upload(r.lightBuffer, &lightBlock, sizeof(LightBlock));
    upload(r.ballBuffer, &ballBlock, sizeof(BallBlock));
    fill_enemy_block();
    upload(r.enemyBuffer, &enemyBlock, sizeof(EnemyBlock));

    // The scene shader takes its pixel grid from fpar[0].yz: the scene
    // image's size, which is 1080 x 720 unless scaled. The post pass keeps
    // the mirror's own values.
    Vec4 scene_fpar[4] = {fpar[0], fpar[1], fpar[2], fpar[3]};
    scene_fpar[0].y = static_cast<float>(g_scene_width);
    scene_fpar[0].z = static_cast<float>(g_scene_height);
    gl.glProgramUniform4fv(r.sceneProgram, 0, 4, &scene_fpar[0].x);
    // At scale 1 the viewport is left as it is: the window's, which render_resize sets and the
    // post pass restores.
    if (scene_scaled()) {
        // A minimised window (no area) draws nothing, at any scale.
        const bool visible = g_window_viewport[2] > 0 && g_window_viewport[3] > 0;
        // A scaled scene fills only its own image size, e.g. 540 x 360 at 0.5, not the window's.
        glViewport(0, 0, visible ? g_scene_width : 0, visible ? g_scene_height : 0);
    }
    gpu_timer_begin(GpuPass::scene);
    glRects(-1, -1, 1, 1);
    gpu_timer_stop(GpuPass::scene);
}

void render_post_pass() {
    const GlFunctionTable& gl = glFunctions;
    const RenderObjects& r = renderObjects;
    const GLint* v = g_window_viewport;
    const bool visible = v[2] > 0 && v[3] > 0;
    // Timing starts before the bloom lines, so the post time includes them.
    gpu_timer_begin(GpuPass::post);
    // With no bloom program, or no window area, the bloom images keep their last contents and are
    // still bound below.
    if (r.bloomProgram != 0 && visible) draw_bloom_lines();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glBindProgramPipeline(r.postPipeline);
    // Bloom images on units 1 and 2, the scene image on unit 0.
    for (int axis = 0; axis < 2; ++axis) {
        gl.glActiveTexture(GL_TEXTURE1 + axis);
        glBindTexture(GL_TEXTURE_2D, r.bloomTextures[axis]);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.colorTexture);
    // Back to the window's viewport after the scene and bloom passes changed it.
    glViewport(v[0], v[1], v[2], v[3]);
    gl.glProgramUniform4fv(r.postProgram, 0, 4, &fpar[0].x);
    glRects(-1, -1, 1, 1);
    gpu_timer_stop(GpuPass::post);
    // Unbinds all three units so no texture stays bound on a unit while the next frame draws into
    // it.
    for (int axis = 0; axis < 2; ++axis) {
        gl.glActiveTexture(GL_TEXTURE1 + axis);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Reports the width share, e.g. 0.5 for a 540-wide image, with this frame's times.
    gpu_timer_frame_done(render_scene_scale());
}

void draw_frame(std::int32_t elapsed) {
    render_scene_pass(elapsed);
    render_post_pass();
}

void render_resize(int width, int height) {
    // Applied now and also recorded, since the bloom pass overwrites the viewport and the post
    // pass restores this one.
    glViewport(0, 0, width, height);
    g_window_viewport[0] = 0;
    g_window_viewport[1] = 0;
    g_window_viewport[2] = width;
    g_window_viewport[3] = height;
}

void render_set_scene_scale(float scale) {
    // Clamped to [0.25, 1]: 0.1 becomes 0.25 and 2 becomes 1.
    if (!(scale >= MIN_SCENE_SCALE)) scale = MIN_SCENE_SCALE;  // NaN too
    if (scale > 1.0f) scale = 1.0f;
    // Rounded to whole pixels: 0.3 gives 324 x 216.
    const int width = static_cast<int>(std::lround(scale * RENDER_WIDTH));
    const int height = static_cast<int>(std::lround(scale * RENDER_HEIGHT));
    if (width == g_scene_width && height == g_scene_height) return;
    g_scene_width = width;
    g_scene_height = height;
    RenderObjects& r = renderObjects;
    if (r.colorTexture == 0) return;  // before intro_init: it makes them at this size
    // Storage is immutable: new images of the new size replace the old ones.
    const GLuint old[4] = {r.colorTexture, r.depthTexture, r.bloomTextures[0], r.bloomTextures[1]};
    // All four images go; the framebuffers stay and get the new images attached.
    glDeleteTextures(4, old);
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, r.sceneFramebuffer);
    r.colorTexture = make_target_texture(GL_RGBA8, GL_COLOR_ATTACHMENT0, true);
    r.depthTexture = make_target_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, false);
    make_bloom_targets();
    glBindTexture(GL_TEXTURE_2D, 0);
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

float render_scene_scale() {
    return static_cast<float>(g_scene_width) / static_cast<float>(RENDER_WIDTH);
}
