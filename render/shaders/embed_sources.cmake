# Writes OUTPUT, a C++ source defining one NUL-terminated char array per
# shader source given. Run as:
#   cmake -DOUTPUT=<file.cpp> [-DVERTEX=<path>] [-DSCENE=<path>] [-DPOST=<path>]
#         [-DBLOOM=<path>] [-DPREFIX=<name prefix>] [-DHEADER=<include path>] -P this
# The arrays are named <PREFIX>vertex_shader_source and so on; HEADER (default
# render/shaders/shader_sources.h) declares them.
# Bytes are written as escapes, so no text in a source can end a literal.

if(NOT DEFINED HEADER)
  set(HEADER "render/shaders/shader_sources.h")
endif()
set(text "// Generated from the shader sources at build time; do not edit.\n")
string(APPEND text "#include \"${HEADER}\"\n")
foreach(pair IN ITEMS "vertex:VERTEX" "scene:SCENE" "post:POST" "bloom:BLOOM")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 stage)
  list(GET pair 1 var)
  if(NOT DEFINED ${var})
    continue()
  endif()
  set(name "${PREFIX}${stage}_shader_source")
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "shader source not found: '${${var}}' (-D${var}=...)")
  endif()
  file(READ "${${var}}" hex HEX)
  # Every byte as a hex escape, 16 to a line of adjacent string literals; the
  # literal's own terminator supplies the NUL.
  string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${hex}")
  # Searched for among the escapes, where each byte starts with x: a pattern
  # that pairs up hex digits itself recurses once per byte in CMake's regex
  # engine and overflows its stack on large sources.
  string(FIND "${bytes}" "\\x00" nul)
  if(NOT nul EQUAL -1)
    message(FATAL_ERROR "${${var}}: a NUL byte would cut the embedded text short")
  endif()
  string(REGEX REPLACE "(\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..)" "\\1\"\n    \"" bytes "${bytes}")
  string(APPEND text "\nextern const char ${name}[] =\n    \"${bytes}\";\n")
endforeach()

# Only rewrite on change, so dependants do not rebuild needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
