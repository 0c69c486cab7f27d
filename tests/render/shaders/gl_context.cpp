#include "tests/render/shaders/gl_context.h"

#include <vector>

namespace {

template <typename F>
bool load(F* fn, const char* name, std::string* missing) {
    *fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    if (*fn == nullptr && missing->empty()) {
        *missing = name;
    }
    return *fn != nullptr;
}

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
    return ok;
}

}  // namespace

bool gl_test_open(GlTestContext* ctx, std::string* error) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = std::string("SDL video init failed (is a display set? run under xvfb-run): ") +
                 SDL_GetError();
        return false;
    }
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
    return true;
}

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
    if (linked == GL_TRUE) {
        return program;
    }
    GLint length = 0;
    if (program != 0) {
        gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    }
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (length > 0) {
        gl.glGetProgramInfoLog(program, length, nullptr, text.data());
    }
    *log =
        program == 0 ? std::string("glCreateShaderProgramv returned 0") : std::string(text.data());
    if (program != 0) {
        gl.glDeleteProgram(program);
    }
    return 0;
}
