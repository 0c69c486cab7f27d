// A hidden SDL2 window with an OpenGL 4.4 compatibility context for the shader
// tests, and the GL 2.0+ entry points they call, resolved by name.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <string>

struct GlTestFunctions {
    PFNGLCREATESHADERPROGRAMVPROC glCreateShaderProgramv;
    PFNGLGETPROGRAMIVPROC glGetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC glDeleteProgram;
    PFNGLGENPROGRAMPIPELINESPROC glGenProgramPipelines;
    PFNGLDELETEPROGRAMPIPELINESPROC glDeleteProgramPipelines;
    PFNGLBINDPROGRAMPIPELINEPROC glBindProgramPipeline;
    PFNGLUSEPROGRAMSTAGESPROC glUseProgramStages;
    PFNGLVALIDATEPROGRAMPIPELINEPROC glValidateProgramPipeline;
    PFNGLGETPROGRAMPIPELINEIVPROC glGetProgramPipelineiv;
    PFNGLGETPROGRAMPIPELINEINFOLOGPROC glGetProgramPipelineInfoLog;
    PFNGLPROGRAMUNIFORM4FVPROC glProgramUniform4fv;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
    PFNGLGETUNIFORMIVPROC glGetUniformiv;
    PFNGLGETUNIFORMFVPROC glGetUniformfv;
    PFNGLGETUNIFORMBLOCKINDEXPROC glGetUniformBlockIndex;
    PFNGLGETACTIVEUNIFORMBLOCKIVPROC glGetActiveUniformBlockiv;
    PFNGLGETPROGRAMRESOURCEINDEXPROC glGetProgramResourceIndex;
    PFNGLGETPROGRAMRESOURCEIVPROC glGetProgramResourceiv;
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
    PFNGLFRAMEBUFFERTEXTUREPROC glFramebufferTexture;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus;
    PFNGLTEXSTORAGE2DPROC glTexStorage2D;
    PFNGLGENBUFFERSPROC glGenBuffers;
    PFNGLDELETEBUFFERSPROC glDeleteBuffers;
    PFNGLBINDBUFFERPROC glBindBuffer;
    PFNGLBUFFERDATAPROC glBufferData;
    PFNGLBINDBUFFERBASEPROC glBindBufferBase;
};

struct GlTestContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlTestFunctions gl{};
};

// Opens the window and context and resolves the entry points. On failure
// returns false with a readable reason in *error.
bool gl_test_open(GlTestContext* ctx, std::string* error);
void gl_test_close(GlTestContext* ctx);

// Separable program from one source; returns 0 and the info log in *log
// when it does not link.
GLuint gl_test_program(const GlTestFunctions& gl, GLenum stage, const char* source,
                       std::string* log);
