# Helpers shared by every module's CMakeLists.txt.

# Warnings as errors on our own code only. The fuzz build (clang) turns the
# errors off so that a warning only clang raises cannot stop the fuzz stage;
# the GCC builds keep them.
option(VAULTED_WERROR "Treat warnings as errors" ON)
function(vaulted_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VAULTED_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VAULTED_WERROR}>:-Werror>)
  endif()
endfunction()

# vaulted_library(NAME <target> [DEPS <targets...>] [SOURCES <files...>])
# A static library from the given sources, or from every .cpp in the calling
# directory when no SOURCES are given. Dependencies are public.
function(vaulted_library)
  cmake_parse_arguments(arg "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(arg_SOURCES)
    set(sources ${arg_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()  # nothing written yet in this module
  endif()
  add_library(${arg_NAME} STATIC ${sources})
  target_include_directories(${arg_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  if(arg_DEPS)
    target_link_libraries(${arg_NAME} PUBLIC ${arg_DEPS})
  endif()
  vaulted_warnings(${arg_NAME})
endfunction()

# vaulted_tests(DEPS <targets...> [LABELS <labels...>] [FILES <files...>]
#               [EXCLUDE <files...>])
# One test program per *_test.cpp in the calling directory (or per listed
# file, minus the excluded ones), each linked with GoogleTest's main and the
# given targets, registered with CTest. Targets in DEPS that do not exist (a
# module not written yet) are left out.
function(vaulted_tests)
  cmake_parse_arguments(arg "" "" "DEPS;LABELS;FILES;EXCLUDE" ${ARGN})
  if(arg_FILES)
    list(TRANSFORM arg_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE tests)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  foreach(skip IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${skip})
  endforeach()
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${rel}")
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    foreach(dep IN LISTS arg_DEPS)
      if(TARGET ${dep})
        target_link_libraries(${target} PRIVATE ${dep})
      endif()
    endforeach()
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
    vaulted_warnings(${target})
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${arg_LABELS}")
  endforeach()
endfunction()

# vaulted_benchmark(NAME <target> DEPS <targets...>)
# One benchmark program from every .cpp in the calling directory.
function(vaulted_benchmark)
  cmake_parse_arguments(arg "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${arg_NAME} ${sources})
  target_include_directories(${arg_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(dep IN LISTS arg_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${arg_NAME} PRIVATE ${dep})
    endif()
  endforeach()
  target_link_libraries(${arg_NAME} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  vaulted_warnings(${arg_NAME})
endfunction()
