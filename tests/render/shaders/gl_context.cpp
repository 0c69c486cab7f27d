/*
 * Opens a hidden SDL window with an OpenGL 4.4 compatibility context for the shader tests,
 * resolves the needed entry points by name through SDL, and offers helpers to build separable
 * programs, join them into pipelines, upload three uniform blocks and draw one full-screen pass
 * into an off-screen RGBA8 target that is read back. gl_test_open must succeed before any helper
 * runs, because every helper calls through the GlTestFunctions table it fills. gl_test_close
 * undoes it and is also the cleanup path for each failed step of opening.
 */
#include "tests/render/shaders/gl_context.h"

#include <vector>

#include "tests/support/gl_driver_pin.h"

namespace {

// The pointer is stored even when null, so a slot is never left stale; because missing is written
// only while it is empty, it keeps the first name that failed.
template <typename F>
bool load(F* fn, const char* name, std::string* missing) {
    *fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    if (*fn == nullptr && missing->empty()) {
        *missing = name;
    }
    return *fn != nullptr;
}

// Uses ok &= rather than && so every entry point is still looked up after a failure, while missing
// names only the first one that failed, in this order.
bool load_functions(GlTestFunctions* gl, std::string* missing) {
    bool ok = true;
    ok &= load(&gl->glCreateShaderProgramv, "glCreateShaderProgramv", missing);
    ok &= load(&gl->glGetProgramiv, "glGetProgramiv", missing);
    ok &= load(&gl->glGetProgramInfoLog, "glGetProgramInfoLog", missing);
    ok &= load(&gl->glDeleteProgram, "glDeleteProgram", missing);
    ok &= load(&gl->glGenProgramPipelines, "glGenProgramPipelines", missing);
    ok &= load(&gl->glDeleteProgramPipelines, "glDeleteProgramPipelines", missing);
    ok &= load(&gl->glBindProgramPipeline, "glBindProgramPipeline", missing);
    ok &= load(&gl->glUseProgramStages, "glUseProgramStages", missing);
    ok &= load(&gl->glValidateProgramPipeline, "glValidateProgramPipeline", missing);
    ok &= load(&gl->glGetProgramPipelineiv, "glGetProgramPipelineiv", missing);
    ok &= load(&gl->glGetProgramPipelineInfoLog, "glGetProgramPipelineInfoLog", missing);
    ok &= load(&gl->glProgramUniform4fv, "glProgramUniform4fv", missing);
    ok &= load(&gl->glGetUniformLocation, "glGetUniformLocation", missing);
    ok &= load(&gl->glGetUniformiv, "glGetUniformiv", missing);
    ok &= load(&gl->glGetUniformfv, "glGetUniformfv", missing);
    ok &= load(&gl->glGetUniformBlockIndex, "glGetUniformBlockIndex", missing);
    ok &= load(&gl->glGetActiveUniformBlockiv, "glGetActiveUniformBlockiv", missing);
    ok &= load(&gl->glGetProgramResourceIndex, "glGetProgramResourceIndex", missing);
    ok &= load(&gl->glGetProgramResourceiv, "glGetProgramResourceiv", missing);
    ok &= load(&gl->glGenFramebuffers, "glGenFramebuffers", missing);
    ok &= load(&gl->glDeleteFramebuffers, "glDeleteFramebuffers", missing);
    ok &= load(&gl->glBindFramebuffer, "glBindFramebuffer", missing);
    ok &= load(&gl->glFramebufferTexture, "glFramebufferTexture", missing);
    ok &= load(&gl->glCheckFramebufferStatus, "glCheckFramebufferStatus", missing);
    ok &= load(&gl->glTexStorage2D, "glTexStorage2D", missing);
    ok &= load(&gl->glGenBuffers, "glGenBuffers", missing);
    ok &= load(&gl->glDeleteBuffers, "glDeleteBuffers", missing);
    ok &= load(&gl->glBindBuffer, "glBindBuffer", missing);
    ok &= load(&gl->glBufferData, "glBufferData", missing);
    ok &= load(&gl->glBindBufferBase, "glBindBufferBase", missing);
    ok &= load(&gl->glDrawBuffers, "glDrawBuffers", missing);
    ok &= load(&gl->glActiveTexture, "glActiveTexture", missing);
    return ok;
}

}  // namespace

// The steps run in order: SDL init, context attributes, window, context, entry points; each
// failure after init goes through gl_test_close, which frees whatever exists so far and quits SDL.
bool gl_test_open(GlTestContext* ctx, std::string* error) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = std::string("SDL video init failed (is a display set? run under xvfb-run): ") +
                 SDL_GetError();
        return false;
    }
    // The attributes must be set before the window and context are created to take effect; the
    // compatibility profile keeps glRects and glBindTexture-style calls that gl_test_draw uses.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    ctx->window = SDL_CreateWindow("shader test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (ctx->window == nullptr) {
        *error = std::string("SDL window: ") + SDL_GetError();
        gl_test_close(ctx);
        return false;
    }
    ctx->context = SDL_GL_CreateContext(ctx->window);
    if (ctx->context == nullptr) {
        *error = std::string("no OpenGL 4.4 compatibility context: ") + SDL_GetError();
        gl_test_close(ctx);
        return false;
    }
    std::string missing;
    if (!load_functions(&ctx->gl, &missing)) {
        *error = "GL entry point missing: " + missing;
        gl_test_close(ctx);
        return false;
    }
    gl_driver_pin();
    return true;
}

// The null checks let this run on a half-opened context, and resetting the members means a second
// call frees nothing twice; SDL_Quit runs every time.
void gl_test_close(GlTestContext* ctx) {
    if (ctx->context != nullptr) {
        SDL_GL_DeleteContext(ctx->context);
        ctx->context = nullptr;
    }
    if (ctx->window != nullptr) {
        SDL_DestroyWindow(ctx->window);
        ctx->window = nullptr;
    }
    SDL_Quit();
}

GLuint gl_test_program(const GlTestFunctions& gl, GLenum stage, const char* source,
                       std::string* log) {
    GLuint program = gl.glCreateShaderProgramv(stage, 1, &source);
    GLint linked = GL_FALSE;
    if (program != 0) {
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    // linked stays GL_FALSE when program is 0, so that case also falls through to the error path.
    if (linked == GL_TRUE) {
        return program;
    }
    GLint length = 0;
    if (program != 0) {
        gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    }
    // The buffer is one byte longer and zero-filled, so text.data() is a terminated string even
    // when the log is empty.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (length > 0) {
        gl.glGetProgramInfoLog(program, length, nullptr, text.data());
    }
    *log =
        program == 0 ? std::string("glCreateShaderProgramv returned 0") : std::string(text.data());
    // A program that fails to link is deleted here, so callers own only non-zero results.
    if (program != 0) {
        gl.glDeleteProgram(program);
    }
    return 0;
}

GLuint gl_test_pipeline(const GlTestFunctions& gl, GLuint vertex, GLuint fragment) {
    GLuint pipeline = 0;
    gl.glGenProgramPipelines(1, &pipeline);
    gl.glBindProgramPipeline(pipeline);
    gl.glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    gl.glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
    // Unbinding leaves no pipeline current; gl_test_draw binds the pipeline only for its own draw.
    gl.glBindProgramPipeline(0);
    return pipeline;
}

void gl_test_upload_blocks(const GlTestFunctions& gl, GlTestBlocks* blocks,
                           const LightBlock& lights, const BallBlock& balls,
                           const EnemyBlock& enemies) {
    const void* data[3] = {&lights, &balls, &enemies};
    const GLsizeiptr sizes[3] = {sizeof(LightBlock), sizeof(BallBlock), sizeof(EnemyBlock)};
    // buffers[0] == 0 marks blocks never uploaded or already released; later calls reuse the same
    // three buffers and only respecify their data.
    if (blocks->buffers[0] == 0) {
        gl.glGenBuffers(3, blocks->buffers);
    }
    for (GLuint i = 0; i < 3; i++) {
        gl.glBindBuffer(GL_UNIFORM_BUFFER, blocks->buffers[i]);
        gl.glBufferData(GL_UNIFORM_BUFFER, sizes[i], data[i], GL_DYNAMIC_DRAW);
        // The binding index equals the array index (lights 0, balls 1, enemies 2), and these
        // indexed bindings stay after the generic binding is cleared below.
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, i, blocks->buffers[i]);
    }
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

void gl_test_release_blocks(const GlTestFunctions& gl, GlTestBlocks* blocks) {
    // The struct is reset to zeros afterwards, so the next upload generates fresh buffers.
    if (blocks->buffers[0] != 0) {
        gl.glDeleteBuffers(3, blocks->buffers);
    }
    *blocks = GlTestBlocks{};
}

GlTestImage gl_test_draw(const GlTestFunctions& gl, GLuint pipeline, GLuint fragment,
                         const float* fpar, int width, int height, GLuint input) {
    GLuint framebuffer = 0;
    GLuint target = 0;
    // A new framebuffer and colour texture are made for each call and deleted at the end, so no
    // two draws share a target.
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    gl.glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0);
    const GLenum draw = GL_COLOR_ATTACHMENT0;
    gl.glDrawBuffers(1, &draw);
    glViewport(0, 0, width, height);

    gl.glBindProgramPipeline(pipeline);
    glBindTexture(GL_TEXTURE_2D, input);
    // Four vec4 values go to location 0, so fpar must hold at least 16 floats.
    gl.glProgramUniform4fv(fragment, 0, 4, fpar);
    // A rectangle from -1 to 1 covers all of clip space, so every target pixel runs the fragment
    // program.
    glRects(-1, -1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindProgramPipeline(0);

    GlTestImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    // With pack alignment 1, rows are tightly packed at width x 4 bytes, matching the size of
    // rgba, bottom row first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());

    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    return image;
}
