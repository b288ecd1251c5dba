# PNG pictures (--frames, --screenshot, the window's screenshots) are
# written by the program's own deflate coder, with zlib for their CRC. libpng
# is looked for as well: the tests and the icon maker read pictures back
# with it.
target_sources(telvora_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/png_file.cpp ${CMAKE_CURRENT_LIST_DIR}/deflate_runs.cpp)
find_package(ZLIB)
find_package(PNG)
if(ZLIB_FOUND)
  message(STATUS "PNG pictures: on (zlib ${ZLIB_VERSION_STRING})")
  set(TELVORA_HAVE_PNG ON)
  target_link_libraries(telvora_platform PRIVATE ZLIB::ZLIB)
else()
  message(STATUS "PNG pictures: OFF - zlib was not found (apt-get install zlib1g-dev); --frames and --screenshot will say so")
  set(TELVORA_HAVE_PNG OFF)
endif()
