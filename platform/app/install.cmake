# cmake --install: the program, its manual page (section 6, games), a
# desktop entry and its icon, where the system keeps them.
include(GNUInstallDirs)
install(TARGETS telvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/telvora.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/docs/telvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon is the program's own first frame: the built program runs one
# key headless and keeps the screen, and telvora_make_icon turns its
# viewport into a 256x256 indexed PNG.
if(TELVORA_HAVE_PNG AND TARGET PNG::PNG)
  add_executable(telvora_make_icon ${CMAKE_CURRENT_LIST_DIR}/make_icon.cpp)
  target_link_libraries(telvora_make_icon PRIVATE telvora_platform PNG::PNG)
  set(TELVORA_ICON_SCREEN ${CMAKE_BINARY_DIR}/icon/first-frame.png)
  set(TELVORA_ICON_FILE ${CMAKE_BINARY_DIR}/icon/telvora.png)
  add_custom_command(
    OUTPUT ${TELVORA_ICON_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
    COMMAND ${CMAKE_COMMAND} -DTELVORA=$<TARGET_FILE:telvora> -DSCREEN=${TELVORA_ICON_SCREEN}
            -P ${CMAKE_CURRENT_LIST_DIR}/icon_screen.cmake
    COMMAND $<TARGET_FILE:telvora_make_icon> ${TELVORA_ICON_SCREEN} ${TELVORA_ICON_FILE}
    DEPENDS telvora telvora_make_icon ${CMAKE_CURRENT_LIST_DIR}/icon_screen.cmake
    COMMENT "Making the desktop icon from the program's first frame"
    VERBATIM)
  add_custom_target(telvora_icon ALL DEPENDS ${TELVORA_ICON_FILE})
  install(FILES ${TELVORA_ICON_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
