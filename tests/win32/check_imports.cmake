# cmake -DOBJDUMP=... -DPROGRAM=... -DEXPECTED="dll;dll;..." -P check_imports.cmake
# Fails unless the Windows program imports exactly the expected DLLs (names
# compared without case): Windows' own DLLs and the C runtime, none of the
# compiler's runtime DLLs, which are linked in statically.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the import table of ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(imported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(APPEND imported ${name})
endforeach()
list(SORT imported)
set(expected ${EXPECTED})
list(TRANSFORM expected TOLOWER)
list(SORT expected)
message(STATUS "${PROGRAM} imports: ${imported}")
if(NOT imported STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} imports\n  ${imported}\nexpected\n  ${expected}")
endif()
