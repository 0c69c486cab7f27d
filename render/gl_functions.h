// The GL entry points beyond the system library's exports, resolved by name
// at start-up: separable programs, program pipelines, framebuffers, immutable
// texture storage, uniform buffers and texture units.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GlFunctionTable {
    PFNGLCREATESHADERPROGRAMVPROC glCreateShaderProgramv;
    PFNGLGENPROGRAMPIPELINESPROC glGenProgramPipelines;
    PFNGLBINDPROGRAMPIPELINEPROC glBindProgramPipeline;
    PFNGLUSEPROGRAMSTAGESPROC glUseProgramStages;
    PFNGLPROGRAMUNIFORM4FVPROC glProgramUniform4fv;
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
    PFNGLTEXSTORAGE2DPROC glTexStorage2D;
    PFNGLDRAWBUFFERSPROC glDrawBuffers;
    PFNGLFRAMEBUFFERTEXTUREPROC glFramebufferTexture;
    PFNGLBINDBUFFERPROC glBindBuffer;
    PFNGLBUFFERDATAPROC glBufferData;
    PFNGLBINDBUFFERRANGEPROC glBindBufferRange;
    PFNGLBUFFERSUBDATAPROC glBufferSubData;
    PFNGLGENBUFFERSPROC glGenBuffers;
    PFNGLACTIVETEXTUREPROC glActiveTexture;  // the post pass reads three images
    // Required at start-up but never called: the shaders fix their block bindings.
    PFNGLUNIFORMBLOCKBINDINGPROC glUniformBlockBinding;
};

// Filled by load_gl_functions; read by the renderer.
extern GlFunctionTable glFunctions;

// Address of a GL entry point by name, or null (platform_gl_proc in the game).
using GlLookupFn = void* (*)(const char* name);

// Resolves the 17 entry points in table order. The first one the lookup does
// not know stops the loop and fails; the entries after it stay null.
bool load_gl_functions(GlLookupFn lookup);
