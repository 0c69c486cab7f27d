# The Windows zip: the game and the two song tools that build for Windows, the
# licence and a short text on running them, all at the top of one folder.
# Text files get Windows line ends, for Notepad.
if(TARGET vaulted)
  install(TARGETS vaulted RUNTIME DESTINATION . COMPONENT game)
endif()
foreach(tool songc songrender)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION . COMPONENT tools)
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
               NEWLINE_STYLE WIN32)
configure_file(windows-readme.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY
               NEWLINE_STYLE WIN32)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
        DESTINATION . COMPONENT docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME vaulted-${PROJECT_VERSION}-windows-x86_64)
