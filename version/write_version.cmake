# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P write_version.cmake
# Writes the C++ source defining version_text(): VERSION, plus the commit when
# SOURCE_DIR is the top of a git checkout (a source tree unpacked inside some
# other checkout takes nothing from it). Leaves OUTPUT alone when unchanged.
set(text "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      # Tracked files only: build output and scratch files do not count.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                              --untracked-files=no
                      OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
      if(NOT status_failed AND NOT changes STREQUAL "")
        string(APPEND commit "-dirty")
      endif()
      string(APPEND text " (git ${commit})")
    endif()
  endif()
endif()
set(content "// Written by version/write_version.cmake at build time.
#include \"version/version.h\"

const char* version_text() { return \"${text}\"; }
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
