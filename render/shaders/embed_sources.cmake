# Writes OUTPUT, a C++ source defining one NUL-terminated char array per
# shader source. Run as:
#   cmake -DOUTPUT=<file.cpp> -DVERTEX=<path> -DSCENE=<path> -DPOST=<path> -P this
# Bytes are written as escapes, so no text in a source can end a literal.

set(text "// Generated from the shader sources at build time; do not edit.\n")
string(APPEND text "#include \"render/shaders/shader_sources.h\"\n")
foreach(pair IN ITEMS "vertex_shader_source:VERTEX" "scene_shader_source:SCENE" "post_shader_source:POST")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 var)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "shader source not found: '${${var}}' (-D${var}=...)")
  endif()
  file(READ "${${var}}" hex HEX)
  if(hex MATCHES "^(..)*00")
    message(FATAL_ERROR "${${var}}: a NUL byte would cut the embedded text short")
  endif()
  # Every byte as a hex escape, 16 to a line of adjacent string literals; the
  # literal's own terminator supplies the NUL.
  string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${hex}")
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
