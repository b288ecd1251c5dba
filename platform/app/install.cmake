# cmake --install: the program, its manual page (section 6, games) and a
# desktop entry, where the system keeps them.
include(GNUInstallDirs)
install(TARGETS telvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/telvora.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/docs/telvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
