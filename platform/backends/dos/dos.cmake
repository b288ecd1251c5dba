# TELVORA.COM, the real-mode DOS program, built by platform/backends/dos/build-dos.sh from the
# same core sources when clang-14 and GNU ld are at hand.
find_program(TELVORA_DOS_CLANG clang-14)
find_program(TELVORA_DOS_LD ld.bfd)
if(NOT TELVORA_DOS_CLANG OR NOT TELVORA_DOS_LD)
  message(STATUS "DOS program: OFF - clang-14 or GNU ld (ld.bfd) was not found (apt-get install clang-14 binutils)")
  return()
endif()
message(STATUS "DOS program: on (build/<dir>/dos/TELVORA.COM, or platform/backends/dos/build-dos.sh)")

set(TELVORA_COM_FILE ${CMAKE_BINARY_DIR}/dos/TELVORA.COM)
file(GLOB telvora_dos_inputs CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/driver/*.[ch]pp
  ${CMAKE_SOURCE_DIR}/scene/*.[ch]pp
  ${CMAKE_SOURCE_DIR}/wireframe/*.[ch]pp
  ${CMAKE_SOURCE_DIR}/display/*.[ch]pp
  ${CMAKE_SOURCE_DIR}/platform/port/*
  ${CMAKE_SOURCE_DIR}/platform/backends/dos/*)
add_custom_command(
  OUTPUT ${TELVORA_COM_FILE}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/build-dos.sh ${CMAKE_BINARY_DIR}/dos
  DEPENDS
    ${telvora_dos_inputs}
    ${CMAKE_SOURCE_DIR}/platform/backends/dos/include/cstdint
    ${CMAKE_SOURCE_DIR}/platform/backends/dos/inline/pixel_write.hpp
    ${CMAKE_CURRENT_LIST_DIR}/build-dos.sh
    ${CMAKE_SOURCE_DIR}/core-sources.txt
  COMMENT "Building TELVORA.COM"
  VERBATIM)
add_custom_target(telvora_com ALL DEPENDS ${TELVORA_COM_FILE})
