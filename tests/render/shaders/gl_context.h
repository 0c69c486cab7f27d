// A hidden SDL2 window with an OpenGL 4.4 compatibility context for the shader
// tests, and the GL 2.0+ entry points they call, resolved by name.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "params/shader_params.h"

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
    PFNGLDRAWBUFFERSPROC glDrawBuffers;
    PFNGLACTIVETEXTUREPROC glActiveTexture;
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

// An RGBA8 image read back from a pass; rows from the bottom, as GL counts.
struct GlTestImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Pipeline of the vertex program and one fragment program.
GLuint gl_test_pipeline(const GlTestFunctions& gl, GLuint vertex, GLuint fragment);

// Uploads the three blocks into uniform buffers at bindings 0, 1 and 2 (the
// buffers stay bound until gl_test_release_blocks).
struct GlTestBlocks {
    GLuint buffers[3] = {0, 0, 0};
};
void gl_test_upload_blocks(const GlTestFunctions& gl, GlTestBlocks* blocks,
                           const LightBlock& lights, const BallBlock& balls,
                           const EnemyBlock& enemies);
void gl_test_release_blocks(const GlTestFunctions& gl, GlTestBlocks* blocks);

// One full-screen pass as the renderer draws it: fpar (16 floats) at
// location 0 of the fragment program, glRects over a width x height
// off-screen target, with input bound to unit 0 when not 0; returns the image.
GlTestImage gl_test_draw(const GlTestFunctions& gl, GLuint pipeline, GLuint fragment,
                         const float* fpar, int width, int height, GLuint input);
