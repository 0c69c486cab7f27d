// The straight scene and post shaders, kept unchanged as the picture the
// product shaders in render/shaders/ must reproduce (same inputs, same
// outputs, no shortcuts). Built into tests and tools only.
#pragma once

extern const char reference_scene_shader_source[];
extern const char reference_post_shader_source[];
