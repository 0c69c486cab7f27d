// The GLSL ES 3.00 (WebGL2) forms of the four shader sources, generated from
// them at build time and built into the program as NUL-terminated text.
#pragma once

extern const char es_vertex_shader_source[];
extern const char es_scene_shader_source[];
extern const char es_post_shader_source[];
extern const char es_bloom_shader_source[];
