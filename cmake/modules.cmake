# Helpers shared by every module's CMakeLists.txt.

# Libraries of the operating system that a module may name in DEPS without a
# CMake target (the Windows build's import libraries).
set(VAULTED_SYSTEM_LIBS opengl32 gdi32 user32 winmm dsound kernel32 shell32)

# vaulted_add_dirs(<dirs...>)
# Adds each listed folder; a listed folder without a CMakeLists.txt stops the
# configure, so the lists in the top-level file say what the tree has.
function(vaulted_add_dirs)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${dir}: listed as a module folder but has no CMakeLists.txt")
    endif()
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_BINARY_DIR}/${dir})
  endforeach()
endfunction()

# vaulted_check_deps(<user> <deps...>)
# Every name in a helper's DEPS must be a target by the end of the configure
# (or one of VAULTED_SYSTEM_LIBS): a misspelt or removed module is an error
# rather than a dependency silently left out. Checked once every folder is in.
function(vaulted_check_deps user)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "::")
      # Imported targets are seen only in the folder that found them: now.
      if(NOT TARGET ${dep})
        message(FATAL_ERROR "${user}: unknown dependency '${dep}' (no such target)")
      endif()
    elseif(NOT dep IN_LIST VAULTED_SYSTEM_LIBS)
      set_property(GLOBAL APPEND PROPERTY VAULTED_DEP_USES "${user}|${dep}")
    endif()
  endforeach()
endfunction()

function(vaulted_verify_deps)
  get_property(uses GLOBAL PROPERTY VAULTED_DEP_USES)
  foreach(use IN LISTS uses)
    string(REPLACE "|" ";" pair "${use}")
    list(GET pair 0 user)
    list(GET pair 1 dep)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${user}: unknown dependency '${dep}' (no such target)")
    endif()
  endforeach()
endfunction()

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
    message(FATAL_ERROR "${arg_NAME}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  vaulted_check_deps(${arg_NAME} ${arg_DEPS})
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
# given targets, registered with CTest.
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
    vaulted_check_deps(${target} ${arg_DEPS})
    target_link_libraries(${target} PRIVATE ${arg_DEPS} GTest::gtest GTest::gtest_main)
    vaulted_warnings(${target})
    vaulted_register_test(${target} "${arg_LABELS}")
  endforeach()
endfunction()

# Programs that load the GL driver report its leaks under the names in
# tests/lsan.supp (they pin it: tests/support/gl_driver_pin.h). The path is
# quoted: the sanitizers' option parser splits values at spaces.
set(VAULTED_GL_TEST_LSAN
    "LSAN_OPTIONS=suppressions=\"${PROJECT_SOURCE_DIR}/tests/lsan.supp\":print_suppressions=0")

# vaulted_register_test(<target> <labels>)
# Registers a GoogleTest program with CTest: each test case on its own on the
# build machine; the whole program as one test when cross compiling, since
# every start of a Windows program under Wine costs a good fraction of a second.
function(vaulted_register_test target labels)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${target} PROPERTIES LABELS "${labels}")
  else()
    set(env "")
    if("gl" IN_LIST labels OR "gl_slow" IN_LIST labels)
      set(env ENVIRONMENT "${VAULTED_GL_TEST_LSAN}")
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${labels}" ${env})
  endif()
endfunction()

# vaulted_gtest_from_source()
# GoogleTest for a cross build, compiled from Debian's source package
# (googletest, /usr/src/googletest), since the installed libraries are for the
# build machine. Gives the same GTest::gtest and GTest::gtest_main targets.
macro(vaulted_gtest_from_source)
  set(VAULTED_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  if(NOT EXISTS ${VAULTED_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${VAULTED_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # The browser build has no threads.
  if(VAULTED_WEB)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  else()
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(${VAULTED_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # WASI has no dup or mkstemp (no capture of stdout and stderr there), and
  # the wasm32 runtime no C++ exceptions, which GoogleTest's own flags ask for.
  if(VAULTED_WEB)
    target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
    foreach(lib gtest gtest_main)
      get_target_property(flags ${lib} COMPILE_FLAGS)
      string(REPLACE "-fexceptions" "-fno-exceptions" flags "${flags}")
      set_target_properties(${lib} PROPERTIES COMPILE_FLAGS "${flags}")
    endforeach()
  endif()
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endmacro()

# vaulted_host_headers(TARGET <name> FOLDER <folder> FILE <header>)
# A header-only library for a cross build, taken from the build machine
# (Debian has no mingw-w64 package of it): an imported target <name> whose
# include folder holds only a link to the host's <folder>, found by <header>.
# All of the host's include folder would bring its C library's headers into
# the cross build.
function(vaulted_host_headers)
  cmake_parse_arguments(arg "" "TARGET;FOLDER;FILE" "" ${ARGN})
  if(TARGET ${arg_TARGET})
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${arg_FOLDER}" id)
  find_path(VAULTED_HOST_INCLUDE_${id} ${arg_FILE} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/host_headers/${id})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${VAULTED_HOST_INCLUDE_${id}}/${arg_FOLDER} ${dir}/${arg_FOLDER} SYMBOLIC)
  add_library(${arg_TARGET} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${arg_TARGET} SYSTEM INTERFACE ${dir})
endfunction()

# vaulted_benchmark(NAME <target> DEPS <targets...>)
# One benchmark program from every .cpp in the calling directory.
function(vaulted_benchmark)
  cmake_parse_arguments(arg "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${arg_NAME}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${arg_NAME} ${sources})
  target_include_directories(${arg_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  vaulted_check_deps(${arg_NAME} ${arg_DEPS})
  target_link_libraries(${arg_NAME} PRIVATE ${arg_DEPS})
  target_link_libraries(${arg_NAME} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  vaulted_warnings(${arg_NAME})
endfunction()

# vaulted_find_cli11()
# CLI11 (Debian libcli11-dev, header only) as the global target CLI11::CLI11
# for the game's and the tools' command lines; a cross build takes the host's
# copy through vaulted_host_headers.
function(vaulted_find_cli11)
  if(CMAKE_CROSSCOMPILING)
    vaulted_host_headers(TARGET CLI11::CLI11 FOLDER CLI FILE CLI/CLI.hpp)
  else()
    find_package(CLI11 CONFIG REQUIRED)
    set_target_properties(CLI11::CLI11 PROPERTIES IMPORTED_GLOBAL TRUE)
  endif()
endfunction()

# vaulted_version_script(<target> <file>)
# Links a shared object with a GNU ld version script. The script is named by
# its path relative to the folder the link runs in (the build folder's top
# with Ninja, the target's folder otherwise): CMake 3.25 escapes a '$' in a
# link option's path once too often, so an absolute path under a folder
# whose name holds a '$' reaches the linker cut short.
function(vaulted_version_script target file)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(base ${CMAKE_BINARY_DIR})
  else()
    set(base ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH relative ${base} ${file})
  target_link_options(${target} PRIVATE -Wl,--version-script=${relative})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
