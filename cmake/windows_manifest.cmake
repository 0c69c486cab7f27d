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
  set(rc ${PROJECT_SOURCE_DIR}/platform/win32/win32_manifest.rc)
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
        target_sources(${target} PRIVATE ${rc})
        string(APPEND programs "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${VAULTED_WINDOWS_PROGRAMS_LIST} CONTENT "${programs}")
endfunction()
