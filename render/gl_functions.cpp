/*
 * Fills the global glFunctions table by asking the caller's lookup for each entry point by name
 * and storing the address, cast to its function-pointer type, in the matching field.
 * load_gl_functions succeeds only when every name resolves.
 */
#include "render/gl_functions.h"

GlFunctionTable glFunctions;

namespace {

template <class Fn>
bool resolve(GlLookupFn lookup, const char* name, Fn& slot) {
    void* address = lookup(name);
    // A failed lookup leaves the slot untouched, so it keeps the null that load_gl_functions wrote
    // before the lookups began.
    if (!address) return false;
    slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

bool load_gl_functions(GlLookupFn lookup) {
    GlFunctionTable& t = glFunctions;
    // Clears every slot first, so a second call that fails partway leaves no pointers from an
    // earlier load.
    t = GlFunctionTable{};
    // && stops at the first missing name, so the lookups happen in this order.
    return resolve(lookup, "glCreateShaderProgramv", t.glCreateShaderProgramv) &&
           resolve(lookup, "glGenProgramPipelines", t.glGenProgramPipelines) &&
           resolve(lookup, "glBindProgramPipeline", t.glBindProgramPipeline) &&
           resolve(lookup, "glUseProgramStages", t.glUseProgramStages) &&
           resolve(lookup, "glProgramUniform4fv", t.glProgramUniform4fv) &&
           resolve(lookup, "glGenFramebuffers", t.glGenFramebuffers) &&
           resolve(lookup, "glBindFramebuffer", t.glBindFramebuffer) &&
           resolve(lookup, "glTexStorage2D", t.glTexStorage2D) &&
           resolve(lookup, "glDrawBuffers", t.glDrawBuffers) &&
           resolve(lookup, "glFramebufferTexture", t.glFramebufferTexture) &&
           resolve(lookup, "glBindBuffer", t.glBindBuffer) &&
           resolve(lookup, "glBufferData", t.glBufferData) &&
           resolve(lookup, "glBindBufferRange", t.glBindBufferRange) &&
           resolve(lookup, "glBufferSubData", t.glBufferSubData) &&
           resolve(lookup, "glGenBuffers", t.glGenBuffers) &&
           resolve(lookup, "glActiveTexture", t.glActiveTexture) &&
           resolve(lookup, "glUniformBlockBinding", t.glUniformBlockBinding);
}
