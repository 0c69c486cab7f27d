// The WebGL2 calls the web renderer makes, imported from the page's glue
// (shell/web/site/vaulted.js, import module "webgl"). GL objects are small
// integer names the glue maps to its WebGL objects (0 is none); enumerants
// are GL's own values, which WebGL2 shares. Pointers are into the module's
// memory, lengths in bytes.
#pragma once

#include <cstdint>

#define VAULTED_WEBGL(name) __attribute__((import_module("webgl"), import_name(#name)))

extern "C" {

// Compiles both stages and links them into one program; the glue shows the
// compiler's or linker's log in the page and returns 0 on failure.
VAULTED_WEBGL(buildProgram)
std::uint32_t webgl_build_program(const char* label, const char* vertex, const char* fragment);
VAULTED_WEBGL(getUniformLocation)
std::int32_t webgl_get_uniform_location(std::uint32_t program, const char* name);  // -1: none
VAULTED_WEBGL(getUniformBlockIndex)
std::uint32_t webgl_get_uniform_block_index(std::uint32_t program, const char* name);
VAULTED_WEBGL(uniformBlockBinding)
void webgl_uniform_block_binding(std::uint32_t program, std::uint32_t index, std::uint32_t binding);
VAULTED_WEBGL(useProgram) void webgl_use_program(std::uint32_t program);
VAULTED_WEBGL(uniform4fv)
void webgl_uniform4fv(std::int32_t location, std::uint32_t count, const float* values);
VAULTED_WEBGL(uniform1i) void webgl_uniform1i(std::int32_t location, std::int32_t value);

VAULTED_WEBGL(createBuffer) std::uint32_t webgl_create_buffer();
VAULTED_WEBGL(bindBuffer) void webgl_bind_buffer(std::uint32_t target, std::uint32_t buffer);
VAULTED_WEBGL(bufferData)
void webgl_buffer_data(std::uint32_t target, const void* data, std::uint32_t bytes,
                       std::uint32_t usage);  // data null: zero-filled
VAULTED_WEBGL(bufferSubData)
void webgl_buffer_sub_data(std::uint32_t target, std::uint32_t offset, const void* data,
                           std::uint32_t bytes);
VAULTED_WEBGL(bindBufferRange)
void webgl_bind_buffer_range(std::uint32_t target, std::uint32_t index, std::uint32_t buffer,
                             std::uint32_t offset, std::uint32_t bytes);

VAULTED_WEBGL(createVertexArray) std::uint32_t webgl_create_vertex_array();
VAULTED_WEBGL(bindVertexArray) void webgl_bind_vertex_array(std::uint32_t array);
VAULTED_WEBGL(enableVertexAttribArray) void webgl_enable_vertex_attrib_array(std::uint32_t index);
VAULTED_WEBGL(vertexAttribPointer)
void webgl_vertex_attrib_pointer(std::uint32_t index, std::int32_t size, std::uint32_t type,
                                 std::uint32_t normalized, std::int32_t stride,
                                 std::uint32_t offset);

VAULTED_WEBGL(createFramebuffer) std::uint32_t webgl_create_framebuffer();
VAULTED_WEBGL(bindFramebuffer)
void webgl_bind_framebuffer(std::uint32_t target, std::uint32_t framebuffer);
VAULTED_WEBGL(framebufferTexture2D)
void webgl_framebuffer_texture_2d(std::uint32_t target, std::uint32_t attachment,
                                  std::uint32_t texture_target, std::uint32_t texture,
                                  std::int32_t level);
VAULTED_WEBGL(drawBuffers)
void webgl_draw_buffers(std::uint32_t count, const std::uint32_t* buffers);

VAULTED_WEBGL(createTexture) std::uint32_t webgl_create_texture();
VAULTED_WEBGL(activeTexture) void webgl_active_texture(std::uint32_t unit);
VAULTED_WEBGL(bindTexture) void webgl_bind_texture(std::uint32_t target, std::uint32_t texture);
VAULTED_WEBGL(texStorage2D)
void webgl_tex_storage_2d(std::uint32_t target, std::int32_t levels, std::uint32_t format,
                          std::int32_t width, std::int32_t height);
VAULTED_WEBGL(texParameteri)
void webgl_tex_parameteri(std::uint32_t target, std::uint32_t name, std::int32_t value);

VAULTED_WEBGL(viewport)
void webgl_viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
VAULTED_WEBGL(drawArrays)
void webgl_draw_arrays(std::uint32_t mode, std::int32_t first, std::int32_t count);

}  // extern "C"

#undef VAULTED_WEBGL
