# The Linux install tree (FHS under CMAKE_INSTALL_PREFIX) and its Debian
# package. The game goes to games/ (Debian's place for games, on every user's
# path there) with its manual page in section 6, the tools to bin/ with theirs
# in section 1; the documentation keeps the repository's layout
# under share/doc/vaulted, so the README's links hold there too.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vaulted)

# Programs: each only when this build has it (a missing library leaves a
# tool out with a warning at configure time).
set(VAULTED_INSTALL_GAMESDIR games CACHE PATH "where the game goes, under the prefix")
if(TARGET vaulted)
  install(TARGETS vaulted RUNTIME DESTINATION ${VAULTED_INSTALL_GAMESDIR} COMPONENT game)
endif()
set(VAULTED_INSTALLED_TOOLS)
foreach(tool songc songrender songplay shot)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    list(APPEND VAULTED_INSTALLED_TOOLS ${tool})
  endif()
endforeach()

# Desktop integration.
install(FILES vaulted.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
configure_file(vaulted.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${VAULTED_APPSTREAM_ID}.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VAULTED_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES icons/vaulted-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vaulted.png COMPONENT game)
endforeach()
install(FILES icons/vaulted.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT game)

# Documentation, the licence (as a Debian copyright file, which holds its
# whole text), the changelog and the game's song source as an example.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir} COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${doc_dir}/docs COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/music/song/song.toml DESTINATION ${doc_dir}/examples
        COMPONENT docs)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
# The copyright format indents the licence by one space and marks an empty
# line with a lone full stop.
string(REGEX REPLACE "\n$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
# The licence's own first lines (title and copyright) are in the header.
string(REGEX REPLACE "^MIT License\n \\.\n Copyright[^\n]*\n \\.\n" "" license "${license}")
set(VAULTED_LICENSE_TEXT " ${license}")
configure_file(copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${doc_dir} COMPONENT docs)

# Compressed files in the tree: gzip -9n, which leaves out the name and time,
# so the same sources give the same bytes. Compressed in place from a copy, so
# no shell redirection is needed and every path is passed as one argument.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/changelog
          ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMAND ${GZIP_EXECUTABLE} -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
set(package_files ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${doc_dir} COMPONENT docs)

# Manual pages, made by help2man from each program's --help, the project's
# version (without the commit, so that a page changes only with its text) and
# the extra sections in man/NAME.h2m. They need the programs to run here, so
# a cross build has none.
# Off by default in the sanitizer and debug builds, whose programs are not
# the ones a package holds.
find_program(HELP2MAN_EXECUTABLE help2man)
set(man_default OFF)
if(HELP2MAN_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(man_default ON)
endif()
option(VAULTED_MAN_PAGES "Make the manual pages with help2man (Debian help2man)" ${man_default})
if(VAULTED_MAN_PAGES AND NOT HELP2MAN_EXECUTABLE)
  message(FATAL_ERROR "VAULTED_MAN_PAGES is on but help2man (Debian help2man) is not found")
endif()
set(man_names
  "vaulted|6|game|small first-person shooter drawn entirely by two fragment shaders"
  "songc|1|tools|compile a song source into the game's song format, or back"
  "songrender|1|tools|render a song through the game's synthesizer into a WAV file"
  "songplay|1|tools|play a song through the game's sound stream"
  "shot|1|tools|write frames of the game, run on scripted input, as pictures or video")
if(VAULTED_MAN_PAGES)
  foreach(entry IN LISTS man_names)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 section)
    list(GET entry 2 component)
    list(GET entry 3 name)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.${section})
    set(include ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr --section=${section}
              --name=${name} --version-string=${PROJECT_VERSION} --include=${include}
              --output=${page} ./$<TARGET_FILE_NAME:${program}>
      COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
      # help2man hands the program's path to a shell unquoted, so it runs the
      # program from its own folder: a build under a folder whose name has a
      # space works too.
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${program}>
      DEPENDS ${program} ${include}
      COMMENT "Writing the manual page of ${program} (help2man)"
      VERBATIM)
    list(APPEND package_files ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
  endforeach()
endif()
add_custom_target(package_files ALL DEPENDS ${package_files})

# The Debian package: dependencies from the shared libraries the programs
# link (dpkg-shlibdeps), section games.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, xvfb")
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Walk or fly through a walled and vaulted arena, pick up energy, switch
between a ball gun and a laser gun and shoot the enemies that appear and
fire back. The whole picture is ray-marched by one fragment shader and
finished by a second (OpenGL 4.4); the music is played by the game's own
64-voice software synthesizer with effects and a formant speech voice.
.
Also contains the song tools songc, songrender and songplay, and shot,
which writes frames of the game as pictures or videos.")
set(CPACK_PACKAGE_FILE_NAME vaulted-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})

