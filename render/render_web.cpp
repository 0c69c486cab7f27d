// The render pipeline in a browser, over WebGL2: the same two passes, the
// same parameter uploads and the same scene scaling as the desktop renderer,
// with what WebGL2 has instead of separable programs, explicit locations and
// glRects: linked programs, uniform locations and block bindings set here,
// and one vertex buffer holding the full-screen rectangle both passes draw.
#include <cmath>

#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "params/shader_params.h"
#include "render/render.h"
#include "render/shaders/es_shader_sources.h"
#include "render/webgl.h"

RenderObjects renderObjects;

namespace {

// Lower clamp for render_set_scene_scale, as on the desktop.
constexpr float MIN_SCENE_SCALE = 0.25f;
// glRects(-1, -1, 1, 1) as a strip of two triangles: attribute 0, xy.
constexpr float kRectangle[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
// Block i of kBlockNames goes to binding i, matching the buffers made in intro_init.
constexpr GLuint kBlockBindings[3] = {0, 1, 2};
constexpr const char* kBlockNames[3] = {"LightBlock", "BallBlock", "EnemyBlock"};

int g_scene_width = RENDER_WIDTH;
int g_scene_height = RENDER_HEIGHT;
GLint g_window_viewport[4] = {0, 0, RENDER_WIDTH, RENDER_HEIGHT};
// Looked up by name in intro_init, since WebGL2 programs get no explicit uniform locations; -1
// until then.
GLint g_scene_fpar = -1;  // location of fpar in each program
GLint g_post_fpar = -1;
GLint g_bloom_fpar = -1;
// Vertex array holding the rectangle; bound once by make_rectangle and used by every draw.
GLuint g_rectangle_array = 0;

// The three blocks at bindings 0, 1, 2 as the desktop shaders fix them; a
// program that does not use a block (the post pass) has no index for it.
void bind_blocks(GLuint program) {
    for (int i = 0; i < 3; ++i) {
        const GLuint index = webgl_get_uniform_block_index(program, kBlockNames[i]);
        // A block the program does not use reports GL_INVALID_INDEX and is skipped.
        if (index != GL_INVALID_INDEX) {
            webgl_uniform_block_binding(program, index, kBlockBindings[i]);
        }
    }
}

GLuint make_target_texture(GLenum format, GLenum attachment, bool nearest) {
    const GLuint texture = webgl_create_texture();
    webgl_bind_texture(GL_TEXTURE_2D, texture);
    // Sized from g_scene_width and g_scene_height as they stand when intro_init runs.
    webgl_tex_storage_2d(GL_TEXTURE_2D, 1, format, g_scene_width, g_scene_height);
    if (nearest) {
        webgl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        webgl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    webgl_framebuffer_texture_2d(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
    return texture;
}

// Size of bloom image axis (0 rows, 1 columns), as on the desktop.
void bloom_size(int axis, int* width, int* height) {
    *width = axis == 0 ? RENDER_WIDTH : g_scene_width;
    *height = axis == 0 ? g_scene_height : RENDER_HEIGHT;
}

void make_bloom_targets() {
    RenderObjects& r = renderObjects;
    for (int axis = 0; axis < 2; ++axis) {
        int width = 0, height = 0;
        bloom_size(axis, &width, &height);
        r.bloomFramebuffers[axis] = webgl_create_framebuffer();
        webgl_bind_framebuffer(GL_FRAMEBUFFER, r.bloomFramebuffers[axis]);
        r.bloomTextures[axis] = webgl_create_texture();
        webgl_bind_texture(GL_TEXTURE_2D, r.bloomTextures[axis]);
        webgl_tex_storage_2d(GL_TEXTURE_2D, 1, GL_RGB10_A2, width, height);
        webgl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        webgl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        webgl_framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                     r.bloomTextures[axis], 0);
    }
    webgl_bind_texture(GL_TEXTURE_2D, 0);
}

GLuint make_uniform_buffer(std::uint32_t bytes, GLuint binding) {
    const GLuint buffer = webgl_create_buffer();
    webgl_bind_buffer(GL_UNIFORM_BUFFER, buffer);
    // Null data allocates the bytes with no contents; the scene pass fills them.
    webgl_buffer_data(GL_UNIFORM_BUFFER, nullptr, bytes, GL_DYNAMIC_DRAW);
    // The range binding stays, so upload only needs the generic target.
    webgl_bind_buffer_range(GL_UNIFORM_BUFFER, binding, buffer, 0, bytes);
    return buffer;
}

void upload(GLuint buffer, const void* mirror, std::uint32_t bytes) {
    webgl_bind_buffer(GL_UNIFORM_BUFFER, buffer);
    webgl_buffer_sub_data(GL_UNIFORM_BUFFER, 0, mirror, bytes);
    webgl_bind_buffer(GL_UNIFORM_BUFFER, 0);
}

void make_rectangle() {
    // The vertex array records the buffer and attribute 0's format below, and stays bound after
    // this function returns, which draw_rectangle relies on.
    g_rectangle_array = webgl_create_vertex_array();
    webgl_bind_vertex_array(g_rectangle_array);
    const GLuint buffer = webgl_create_buffer();
    webgl_bind_buffer(GL_ARRAY_BUFFER, buffer);
    webgl_buffer_data(GL_ARRAY_BUFFER, kRectangle, sizeof kRectangle, GL_STATIC_DRAW);
    webgl_enable_vertex_attrib_array(0);
    // Two floats per vertex, tightly packed from offset 0.
    webgl_vertex_attrib_pointer(0, 2, GL_FLOAT, 0, 0, 0);
}

void draw_rectangle() {
    // Four vertices as a strip: two triangles covering clip space from -1 to 1.
    webgl_draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
}

void draw_bloom_lines() {
    const RenderObjects& r = renderObjects;
    webgl_use_program(r.bloomProgram);
    // The scene image on the active unit, unit 0 after the previous post pass.
    webgl_bind_texture(GL_TEXTURE_2D, r.colorTexture);
    for (int axis = 0; axis < 2; ++axis) {
        int width = 0, height = 0;
        bloom_size(axis, &width, &height);
        const float pixels = static_cast<float>(axis == 0 ? RENDER_WIDTH : RENDER_HEIGHT);
        // (axis, window pixels along the lines, 0, 0): (0, 1080) for rows, (1, 720) for columns.
        const Vec4 bloom_fpar[4] = {{static_cast<float>(axis), pixels, 0.0f, 0.0f}, {}, {}, {}};
        webgl_bind_framebuffer(GL_FRAMEBUFFER, r.bloomFramebuffers[axis]);
        webgl_viewport(0, 0, width, height);
        // Writes to the program in use, which is why use_program comes first.
        webgl_uniform4fv(g_bloom_fpar, 4, &bloom_fpar[0].x);
        draw_rectangle();
    }
}

void fill_enemy_block() {
    for (int i = 0; i < NR_ENEMIES; ++i) {
        const EnemyRecord& e = enemyRecords[i];
        enemyBlock.enemies[i].position = Vec4{e.position.x, e.position.y, e.position.z, e.state};
        enemyBlock.enemies[i].other = Vec4{e.reserved.x, e.reserved.y, e.reserved.z, e.health};
    }
}

}  // namespace

// The lookup is not used: the WebGL2 calls are the module's imports.
bool intro_init(GlLookupFn) {
    RenderObjects& r = renderObjects;
    // Zeroes every name first, so a failed build leaves 0 in its field and the check below sees
    // it.
    r = RenderObjects{};
    r.sceneProgram = webgl_build_program("scene", es_vertex_shader_source, es_scene_shader_source);
    r.postProgram = webgl_build_program("post", es_vertex_shader_source, es_post_shader_source);
    r.bloomProgram = webgl_build_program("bloom", es_vertex_shader_source, es_bloom_shader_source);
    // All three programs must build; afterwards the post pass draws the bloom lines without
    // checking bloomProgram.
    if (r.sceneProgram == 0 || r.postProgram == 0 || r.bloomProgram == 0) return false;
    // Only the scene program has its blocks bound here.
    bind_blocks(r.sceneProgram);
    g_scene_fpar = webgl_get_uniform_location(r.sceneProgram, "fpar");
    g_post_fpar = webgl_get_uniform_location(r.postProgram, "fpar");
    g_bloom_fpar = webgl_get_uniform_location(r.bloomProgram, "fpar");
    // The post pass's bloom images at units 1 and 2, as the desktop shader's
    // sampler bindings fix them.
    webgl_use_program(r.postProgram);
    // uniform1i writes to the program in use, hence use_program above; the samplers then read
    // units 1 and 2.
    webgl_uniform1i(webgl_get_uniform_location(r.postProgram, "rowBloom"), 1);
    webgl_uniform1i(webgl_get_uniform_location(r.postProgram, "columnBloom"), 2);
    // Leaves the rectangle's vertex array bound for every later draw.
    make_rectangle();

    r.sceneFramebuffer = webgl_create_framebuffer();
    webgl_bind_framebuffer(GL_FRAMEBUFFER, r.sceneFramebuffer);
    r.colorTexture = make_target_texture(GL_RGBA8, GL_COLOR_ATTACHMENT0, true);
    r.depthTexture = make_target_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, false);
    const std::uint32_t draw_buffer = GL_COLOR_ATTACHMENT0;
    // Colour attachment 0 of the scene framebuffer is the only draw buffer.
    webgl_draw_buffers(1, &draw_buffer);
    make_bloom_targets();
    webgl_bind_framebuffer(GL_FRAMEBUFFER, 0);

    // Same sizes and bindings as on the desktop; the ranges stay bound for every frame.
    r.lightBuffer = make_uniform_buffer(sizeof(LightBlock), 0);
    r.ballBuffer = make_uniform_buffer(sizeof(BallBlock), 1);
    r.enemyBuffer = make_uniform_buffer(sizeof(EnemyBlock), 2);

    // Runs after the buffers exist, so the first frame's uploads carry the start values it writes.
    game_init();
    game_set_draw_hook(draw_frame);
    return true;
}

void render_scene_pass(std::int32_t elapsed) {
    const RenderObjects& r = renderObjects;
    webgl_bind_framebuffer(GL_FRAMEBUFFER, r.sceneFramebuffer);
    webgl_use_program(r.sceneProgram);
    // Seconds in the mirror, as on the desktop: 2500 ms gives 2.5, which the post pass also sees.
    fpar[0].x = static_cast<float>(elapsed) * 0.001f;

    upload(r.lightBuffer, &lightBlock, sizeof(LightBlock));
    upload(r.ballBuffer, &ballBlock, sizeof(BallBlock));
    fill_enemy_block();
    upload(r.enemyBuffer, &enemyBlock, sizeof(EnemyBlock));

    // The scene's pixel grid is the scene image's size (see render.cpp).
    Vec4 scene_fpar[4] = {fpar[0], fpar[1], fpar[2], fpar[3]};
    scene_fpar[0].y = static_cast<float>(g_scene_width);
    scene_fpar[0].z = static_cast<float>(g_scene_height);
    // At scale 0.5 this sends 540 and 360 as y and z.
    webgl_uniform4fv(g_scene_fpar, 4, &scene_fpar[0].x);
    const bool visible = g_window_viewport[2] > 0 && g_window_viewport[3] > 0;
    // Set every frame because render_resize here only records the window size and the post pass
    // leaves the window's viewport; a window with no area gets a zero viewport.
    webgl_viewport(0, 0, visible ? g_scene_width : 0, visible ? g_scene_height : 0);
    draw_rectangle();
}

void render_post_pass() {
    const RenderObjects& r = renderObjects;
    const GLint* v = g_window_viewport;
    // Bloom lines only when the window has area; otherwise the images keep their last contents.
    if (v[2] > 0 && v[3] > 0) draw_bloom_lines();
    webgl_bind_framebuffer(GL_FRAMEBUFFER, 0);
    webgl_use_program(r.postProgram);
    // Row and column images on units 1 and 2, where intro_init pointed the samplers.
    for (int axis = 0; axis < 2; ++axis) {
        webgl_active_texture(GL_TEXTURE1 + axis);
        webgl_bind_texture(GL_TEXTURE_2D, r.bloomTextures[axis]);
    }
    // Unit 0 is left active, so the next bloom pass binds the scene image there.
    webgl_active_texture(GL_TEXTURE0);
    webgl_bind_texture(GL_TEXTURE_2D, r.colorTexture);
    // The window's viewport, replacing the scene and bloom ones.
    webgl_viewport(v[0], v[1], v[2], v[3]);
    // The mirror's own fpar, not the scene copy.
    webgl_uniform4fv(g_post_fpar, 4, &fpar[0].x);
    draw_rectangle();
    // Clears all three units so no image stays bound while the next frame draws into it.
    for (int axis = 0; axis < 2; ++axis) {
        webgl_active_texture(GL_TEXTURE1 + axis);
        webgl_bind_texture(GL_TEXTURE_2D, 0);
    }
    webgl_active_texture(GL_TEXTURE0);
    webgl_bind_texture(GL_TEXTURE_2D, 0);
}

void draw_frame(std::int32_t elapsed) {
    render_scene_pass(elapsed);
    render_post_pass();
}

// Records only; the passes apply the viewport.
void render_resize(int width, int height) {
    g_window_viewport[0] = 0;
    g_window_viewport[1] = 0;
    g_window_viewport[2] = width;
    g_window_viewport[3] = height;
}

void render_set_scene_scale(float scale) {
    // 0.1 becomes 0.25 and 3 becomes 1.
    if (!(scale >= MIN_SCENE_SCALE)) scale = MIN_SCENE_SCALE;  // NaN too
    if (scale > 1.0f) scale = 1.0f;
    // Rounded to whole pixels: 0.5 gives 540 x 360, 0.3 gives 324 x 216.
    g_scene_width = static_cast<int>(std::lround(scale * RENDER_WIDTH));
    g_scene_height = static_cast<int>(std::lround(scale * RENDER_HEIGHT));
}
