# Writes OUTPUT, the GLSL ES 3.00 form (WebGL2) of the desktop shader INPUT.
# Run as: cmake -DINPUT=<file.glsl> -DOUTPUT=<file.glsl> -P this
#
# The desktop sources use a few GLSL 4.3+ features that ES 3.00 lacks; each is
# rewritten here, and a source that still holds one afterwards stops the build:
# - the version line becomes "#version 300 es" with high precision defaults;
# - explicit uniform locations go (the web renderer looks "fpar" up by name);
# - uniform block bindings go (the web renderer sets them with
#   glUniformBlockBinding, blocks 0, 1, 2 as on the desktop), and so do
#   sampler bindings (the web renderer sets the units with glUniform1i);
# - findLSB, an ES 3.10 built-in, becomes a function of the prelude;
# - the vertex stage's gl_PerVertex block, needed only by separable programs,
#   goes (the web renderer links whole programs).

if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "shader source not found: '${INPUT}' (-DINPUT=...)")
endif()
file(READ "${INPUT}" text)

get_filename_component(name "${INPUT}" NAME)
set(prelude "#version 300 es\n// Generated from ${name} at build time for WebGL2; do not edit.\n")
string(APPEND prelude "precision highp float;\nprecision highp int;\n")
string(FIND "${text}" "findLSB(" uses_find_lsb)
if(NOT uses_find_lsb EQUAL -1)
  # The index of the lowest set bit of a non-zero x, as findLSB gives it.
  string(APPEND prelude
    "int vaultedFindLSB(uint x) {\n"
    "    int k = 0;\n"
    "    if ((x & 0xFFFFu) == 0u) { k += 16; x >>= 16; }\n"
    "    if ((x & 0xFFu) == 0u) { k += 8; x >>= 8; }\n"
    "    if ((x & 0xFu) == 0u) { k += 4; x >>= 4; }\n"
    "    if ((x & 0x3u) == 0u) { k += 2; x >>= 2; }\n"
    "    if ((x & 0x1u) == 0u) { k += 1; }\n"
    "    return x == 0u ? -1 : k;\n"
    "}\n")
  string(REPLACE "findLSB(" "vaultedFindLSB(" text "${text}")
endif()

string(REGEX REPLACE "^#version [0-9]+[^\n]*\n" "" text "${text}")
string(REGEX REPLACE "layout\\(location = [0-9]+\\) uniform" "uniform" text "${text}")
string(REGEX REPLACE "layout\\(std140, binding = [0-9]+\\) uniform" "layout(std140) uniform"
       text "${text}")
string(REGEX REPLACE "layout\\(binding = [0-9]+\\) uniform sampler" "uniform sampler" text "${text}")
string(REGEX REPLACE "(//[^\n]*\n)?out gl_PerVertex {[^}]*};\n" "" text "${text}")

foreach(left IN ITEMS "#version 4" "binding =" "gl_PerVertex" "layout(location = 0) uniform")
  string(FIND "${text}" "${left}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${INPUT}: '${left}' has no WebGL2 form here")
  endif()
endforeach()

set(text "${prelude}${text}")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
