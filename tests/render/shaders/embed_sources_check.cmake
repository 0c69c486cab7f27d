# Runs the shader embedding script on sources written here: a large source
# (several times any shader so far) must come out byte for byte, and sources
# holding a NUL byte, wherever it sits, must be refused. Run as:
#   cmake -DEMBED=<embed_sources.cmake> -DWORK=<scratch dir> -P this

file(MAKE_DIRECTORY "${WORK}")

function(embed source output result_var error_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DOUTPUT=${output} -DSCENE=${source} -P "${EMBED}"
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  set(${result_var} "${result}" PARENT_SCOPE)
  # CMake wraps a message's lines at a width, so where a break falls depends
  # on the length of the paths in it: compare with all white space as one.
  string(REGEX REPLACE "[ \t\r\n]+" " " error "${error}")
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# About 400 KB of text.
string(REPEAT "abcdefghijklmnopqrstuvwxyz0123456789\t\n" 10800 large)
file(WRITE "${WORK}/large.glsl" "${large}")
embed("${WORK}/large.glsl" "${WORK}/large.cpp" result error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a large source was not embedded (${result}): ${error}")
endif()
file(READ "${WORK}/large.cpp" out)
# The first line of bytes holds "abcdefghijklmnop" as 16 escapes.
string(FIND "${out}" "\"\\x61\\x62\\x63\\x64\\x65\\x66\\x67\\x68\\x69\\x6a\\x6b\\x6c\\x6d\\x6e\\x6f\\x70\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the embedded bytes of the large source are not as written")
endif()
string(REGEX MATCHALL "\\\\x" escapes "${out}")
list(LENGTH escapes count)
string(LENGTH "${large}" expected)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "${count} escapes for a source of ${expected} bytes")
endif()

# printf writes the bytes: a NUL first, at an odd offset, last; and one whose
# neighbouring escapes \x10\x01 put the digits 0 0 side by side (accepted).
foreach(case IN ITEMS "\\000void main() {}" "void\\000 main() {}" "void main() {}\\000"
                      "void\\020\\001 main() {}")
  execute_process(COMMAND printf "${case}" OUTPUT_FILE "${WORK}/case.glsl")
  embed("${WORK}/case.glsl" "${WORK}/case.cpp" result error)
  string(FIND "${case}" "\\000" has_nul)
  if(NOT has_nul EQUAL -1)
    if(result EQUAL 0 OR NOT error MATCHES "a NUL byte would cut the embedded text short")
      message(FATAL_ERROR "a source with a NUL byte (${case}) was not refused: ${error}")
    endif()
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR "a source without a NUL byte (${case}) was refused: ${error}")
  endif()
endforeach()
