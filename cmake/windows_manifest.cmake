# The manifest of every Windows program (platform/win32/win32_manifest.rc):
# UTF-8 as the active code page and per-monitor DPI awareness.

# vaulted_windows_manifests()
# Adds the manifest resource to every executable defined so far, in every
# folder, so that no program (game, tool or test) can be built without it;
# only a test program that checks life without it (target property
# VAULTED_NO_MANIFEST) is left out.
# Called once, after the last folder is added. The programs' paths go, one a
# line, into VAULTED_WINDOWS_PROGRAMS_LIST for the test that reads each
# manifest back (tests/win32/check_manifests.cmake).
set(VAULTED_WINDOWS_PROGRAMS_LIST ${CMAKE_BINARY_DIR}/windows_programs.txt)
function(vaulted_windows_manifests)
  # Compiled once into an object every program links. windres hands its
  # preprocessor a command line through the shell without quoting the
  # paths, so it runs on a copy in the build folder under plain relative
  # names: a tree in a folder with an apostrophe builds too.
  set(rc ${PROJECT_SOURCE_DIR}/platform/win32/win32_manifest.rc)
  set(object ${CMAKE_BINARY_DIR}/win32_manifest.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E copy ${rc} win32_manifest.rc
    COMMAND ${CMAKE_RC_COMPILER} -O coff win32_manifest.rc win32_manifest.o
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${rc}
    COMMENT "Compiling the Windows programs' manifest"
    VERBATIM)
  add_custom_target(win32_manifest_object DEPENDS ${object})
  set(pending ${PROJECT_SOURCE_DIR})
  set(programs "")
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(without ${target} VAULTED_NO_MANIFEST)
      if(type STREQUAL "EXECUTABLE" AND NOT without)
        add_dependencies(${target} win32_manifest_object)
        target_link_libraries(${target} PRIVATE ${object})
        string(APPEND programs "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${VAULTED_WINDOWS_PROGRAMS_LIST} CONTENT "${programs}")
endfunction()
