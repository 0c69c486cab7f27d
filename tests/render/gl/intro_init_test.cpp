// intro_init and draw_frame against the GL state they leave: a missing entry
// point fails start-up; the objects have the sizes, formats and bindings the
// passes rely on; one draw uploads every mirror whole and fpar to both programs;
// the bloom images follow the scene scale.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/world.h"
#include "params/shader_params.h"
#include "platform/platform.h"
#include "render/render.h"
#include "tests/render/gl/gl_frame.h"

namespace {

// Name that lookup_without_one reports as absent; each call to intro_init below sets it first, and
// it must not be null when the lookup runs, since strcmp needs two strings.
const char* g_missing = nullptr;

// Answers nullptr for exactly the name in g_missing and forwards every other name to
// platform_gl_proc, so intro_init sees a platform with one entry point gone.
void* lookup_without_one(const char* name) {
    if (std::strcmp(name, g_missing) == 0) return nullptr;
    return platform_gl_proc(name);
}

// Casts what platform_gl_proc returns to the glext function-pointer type Fn, so the test can call
// the framebuffer, buffer and uniform queries through typed pointers.
template <class Fn>
Fn proc(const char* name) {
    return reinterpret_cast<Fn>(platform_gl_proc(name));
}

// Removing each of the four names in turn must make intro_init fail. Removing a name intro_init
// never asks for must not, so the failures come from the missing entry point and not from the
// wrapper. That last call also succeeds with every real entry point found.
TEST(IntroInit, AMissingEntryPointFailsStartUp) {
    ASSERT_TRUE(gl_frame_open());
    for (const char* name :
         {"glCreateShaderProgramv", "glTexStorage2D", "glActiveTexture", "glUniformBlockBinding"}) {
        g_missing = name;
        EXPECT_FALSE(intro_init(lookup_without_one)) << "without " << name;
    }
    g_missing = "glNotAnEntryPointAtAll";
    EXPECT_TRUE(intro_init(lookup_without_one));
}

TEST(IntroInit, ObjectsAndOneFrameOfUploads) {
    ASSERT_TRUE(gl_frame_open());
    const RenderObjects& r = renderObjects;

    // Off-screen image: 1080 x 720, RGBA8 with nearest filtering and the
    // default repeat wrapping; depth 32-bit float; both attached.
    struct Texture {
        GLuint name;
        GLint format;
    };
    // Both scene textures must have their format and the full 1080 x 720 size; the filter and wrap
    // checks after this loop cover only the colour texture.
    for (const Texture t :
         {Texture{r.colorTexture, GL_RGBA8}, Texture{r.depthTexture, GL_DEPTH_COMPONENT32F}}) {
        glBindTexture(GL_TEXTURE_2D, t.name);
        GLint v = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &v);
        EXPECT_EQ(v, t.format);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v);
        EXPECT_EQ(v, 1080);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &v);
        EXPECT_EQ(v, 720);
    }
    glBindTexture(GL_TEXTURE_2D, r.colorTexture);
    for (const auto& [param, value] : {std::pair{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
                                       {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                                       {GL_TEXTURE_WRAP_S, GL_REPEAT},
                                       {GL_TEXTURE_WRAP_T, GL_REPEAT}}) {
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, param, &v);
        EXPECT_EQ(v, value) << "parameter " << param;
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    auto bind_framebuffer = proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto attachment =
        proc<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv");
    // The attachment queries read the currently bound framebuffer, so the scene framebuffer is
    // bound for them and then unbound again.
    bind_framebuffer(GL_FRAMEBUFFER, r.sceneFramebuffer);
    GLint attached = 0;
    attachment(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
               &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), r.colorTexture);
    attachment(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
               &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), r.depthTexture);
    bind_framebuffer(GL_FRAMEBUFFER, 0);

    // Uniform buffers over their whole std140 size at bindings 0, 1, 2.
    auto get_indexed = proc<PFNGLGETINTEGERI_VPROC>("glGetIntegeri_v");
    // Index i is the uniform binding point: the light buffer goes at 0, balls at 1 and enemies at
    // 2. Each is bound from offset 0 over 256, 512 and 256 bytes respectively.
    const GLuint buffers[3] = {r.lightBuffer, r.ballBuffer, r.enemyBuffer};
    const GLint sizes[3] = {256, 512, 256};
    for (GLuint i = 0; i < 3; ++i) {
        GLint v = -1;
        get_indexed(GL_UNIFORM_BUFFER_BINDING, i, &v);
        EXPECT_EQ(static_cast<GLuint>(v), buffers[i]) << "binding " << i;
        get_indexed(GL_UNIFORM_BUFFER_START, i, &v);
        EXPECT_EQ(v, 0) << "binding " << i;
        get_indexed(GL_UNIFORM_BUFFER_SIZE, i, &v);
        EXPECT_EQ(v, sizes[i]) << "binding " << i;
    }

    // One draw on a 1 x 1 viewport (cheap) with marked mirrors.
    gl_frame_fresh_world();
    // Distinct values in single elements of each mirror and in fpar[0].w, so an upload that
    // skipped or shifted part of a block would show up below.
    enemyRecords[2].position = Vec3{1.0f, 2.0f, 3.0f};
    enemyRecords[2].reserved = Vec3{0.0f, 0.0f, 0.0f};
    enemyRecords[2].state = 0.5f;
    enemyRecords[2].health = 0.25f;
    lightBlock.lights[5].color = Vec4{1.0f, 2.0f, 3.0f, 4.0f};
    ballBlock.balls[9].velocity = Vec4{5.0f, 6.0f, 7.0f, 8.0f};
    fpar[0].w = 17.0f;
    // The 1 x 1 size keeps the draw cheap; the size is restored before any pixel test runs.
    render_resize(1, 1);
    draw_frame(1234);
    render_resize(1080, 720);

    auto bind_buffer = proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto read_buffer = proc<PFNGLGETBUFFERSUBDATAPROC>("glGetBufferSubData");
    // Copies the first bytes of a uniform buffer into out and unbinds it afterwards, leaving the
    // uniform-buffer target as it found it.
    auto read_back = [&](GLuint buffer, void* out, GLsizeiptr bytes) {
        bind_buffer(GL_UNIFORM_BUFFER, buffer);
        read_buffer(GL_UNIFORM_BUFFER, 0, bytes, out);
        bind_buffer(GL_UNIFORM_BUFFER, 0);
    };
    LightBlock lights{};
    BallBlock balls{};
    EnemyBlock enemies{};
    read_back(r.lightBuffer, &lights, sizeof lights);
    read_back(r.ballBuffer, &balls, sizeof balls);
    read_back(r.enemyBuffer, &enemies, sizeof enemies);
    // Lights and balls are checked byte for byte against their mirrors. Enemies are checked field
    // by field, because the uploaded Enemy packs a record differently: state goes in position.w
    // and health in other.w.
    EXPECT_EQ(std::memcmp(&lights, &lightBlock, sizeof lights), 0);
    EXPECT_EQ(std::memcmp(&balls, &ballBlock, sizeof balls), 0);
    EXPECT_EQ(lights.lights[5].color.w, 4.0f);
    EXPECT_EQ(balls.balls[9].velocity.z, 7.0f);
    const Enemy& e = enemies.enemies[2];
    EXPECT_EQ(e.position.x, 1.0f);
    EXPECT_EQ(e.position.y, 2.0f);
    EXPECT_EQ(e.position.z, 3.0f);
    EXPECT_EQ(e.position.w, 0.5f);  // state: the shader's size parameter
    EXPECT_EQ(e.other.w, 0.25f);    // health

    // fpar reaches both programs; time is elapsed x 0.001 s.
    auto get_uniform = proc<PFNGLGETUNIFORMFVPROC>("glGetUniformfv");
    for (GLuint program : {r.sceneProgram, r.postProgram}) {
        float v[4] = {};
        // Location 0 holds fpar in both programs. Drawing at elapsed 1234 gives v[0] = 1234 x
        // 0.001 = 1.234 s, and v[3] carries the marked 17.
        get_uniform(program, 0, v);
        EXPECT_FLOAT_EQ(v[0], 1.234f) << "program " << program;
        EXPECT_EQ(v[1], 1080.0f);
        EXPECT_EQ(v[2], 720.0f);
        EXPECT_EQ(v[3], 17.0f);
    }
    // Between frames no texture stays bound.
    GLint bound = -1;
    // A texture left bound after a frame would make the first two tests' binding checks read the
    // wrong object.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

// The bloom's row sums span the window's 1080 columns by the scene's rows,
// its column sums the scene's columns by the window's 720 rows, at start and
// after the scale changes, each attached to its own framebuffer.
TEST(IntroInit, BloomImagesFollowTheSceneScale) {
    ASSERT_TRUE(gl_frame_open());
    const RenderObjects& r = renderObjects;
    auto bind_framebuffer = proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto attachment =
        proc<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv");
    // For each scale s, bloom image 0 is 1080 by 720 s and image 1 is 1080 s by 720. At 0.25 that
    // gives 1080 x 180 and 270 x 720. The closing 1.0 case shows the images grow back after
    // shrinking.
    const struct {
        float scale;
        GLint rows[2], columns[2];
    } cases[] = {{1.0f, {1080, 720}, {1080, 720}},
                 {0.25f, {1080, 180}, {270, 720}},
                 {0.5f, {1080, 360}, {540, 720}},
                 {1.0f, {1080, 720}, {1080, 720}}};
    for (const auto& c : cases) {
        render_set_scene_scale(c.scale);
        const GLint* want[2] = {c.rows, c.columns};
        for (int axis = 0; axis < 2; ++axis) {
            glBindTexture(GL_TEXTURE_2D, r.bloomTextures[axis]);
            GLint format = 0, width = 0, height = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            EXPECT_EQ(format, GL_RGB10_A2) << "scale " << c.scale << " axis " << axis;
            EXPECT_EQ(width, want[axis][0]) << "scale " << c.scale << " axis " << axis;
            EXPECT_EQ(height, want[axis][1]) << "scale " << c.scale << " axis " << axis;
            // Each bloom image must be the colour attachment of its own framebuffer, checked again
            // after every resize.
            bind_framebuffer(GL_FRAMEBUFFER, r.bloomFramebuffers[axis]);
            GLint attached = 0;
            attachment(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                       &attached);
            EXPECT_EQ(static_cast<GLuint>(attached), r.bloomTextures[axis]);
            bind_framebuffer(GL_FRAMEBUFFER, 0);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

}  // namespace
