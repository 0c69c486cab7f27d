# Writes OUTPUT, the files of INPUTS (a ;-list, in order) joined into one
# shader source: the scene shader is kept in a few files by concern.
# Run as: cmake -DOUTPUT=<file.glsl> "-DINPUTS=<a.glsl;b.glsl;...>" -P this

set(text "")
foreach(input IN LISTS INPUTS)
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "shader source not found: '${input}' (-DINPUTS=...)")
  endif()
  file(READ "${input}" part)
  string(APPEND text "${part}")
endforeach()

# Only rewrite on change, so dependants do not rebuild needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
