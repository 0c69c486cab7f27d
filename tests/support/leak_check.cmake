# Runs leak_check under LeakSanitizer with the GL tests' suppressions: with
# the libraries pinned, the leaks of the drivers (the stand-in's and Mesa's)
# are suppressed by name though they were unloaded; unpinned, the stand-in's
# leak names no module and fails the run; a leak of our own always fails it.
#   cmake -DPROGRAM=<leak_check> -DDRIVER=<stand-in> -DSUPPRESSIONS=<lsan.supp> -P this
# The path is quoted: the sanitizers' option parser splits values at spaces.
set(ENV{LSAN_OPTIONS} "suppressions=\"${SUPPRESSIONS}\":print_suppressions=0")

execute_process(COMMAND "${PROGRAM}" "${DRIVER}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pinned, without a leak of ours, the run failed (${result}):\n${out}\n${err}")
endif()

execute_process(COMMAND "${PROGRAM}" "${DRIVER}" --no-pin RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "Direct leak of 128 byte" OR NOT err MATCHES "unknown module")
  message(FATAL_ERROR "unpinned, the unloaded driver's leak did not fail the run (${result}):\n${out}\n${err}")
endif()

execute_process(COMMAND "${PROGRAM}" "${DRIVER}" --leak RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "our own leak was not reported:\n${out}\n${err}")
endif()
if(NOT err MATCHES "Direct leak of 4242 byte" OR NOT err MATCHES "leak_check_leak_block")
  message(FATAL_ERROR "the run failed, but not on our leak (${result}):\n${out}\n${err}")
endif()
