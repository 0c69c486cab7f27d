// The four shader sources, built into the program as NUL-terminated text.
#pragma once

extern const char vertex_shader_source[];  // vertex stage shared by all passes
extern const char scene_shader_source[];   // fragment stage of the scene pass
extern const char post_shader_source[];    // fragment stage of the post pass
extern const char bloom_shader_source[];   // the post pass's bloom line sums
