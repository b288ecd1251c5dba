# Terminal play: ncursesw reads the terminal's description and decodes its
# keys. Without it the program still builds, and --terminal says how to get
# it. The cell painter and the signal-safe key wait need nothing outside the
# program.
target_sources(telvora_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cell_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sixel_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_painter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/input/input_wait.cpp)

set(CURSES_NEED_WIDE TRUE)
set(CURSES_NEED_NCURSES TRUE)
find_package(Curses)
if(CURSES_FOUND)
  # Compiled against ncurses' headers but not linked to it: the terminal
  # loads the library when it starts (curses_api.cpp), so the other runs
  # start without ncursesw and tinfo.
  telvora_soname(telvora_curses_soname "${CURSES_NCURSES_LIBRARY}" libncursesw.so.6)
  message(STATUS "Terminal play: on (${telvora_curses_soname}, loaded when the terminal is used)")
  target_sources(telvora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/curses_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminal_restore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminfo.cpp)
  foreach(dir IN LISTS CURSES_INCLUDE_DIRS)
    if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp ${CMAKE_CURRENT_LIST_DIR}/terminfo.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/curses_api.cpp APPEND PROPERTY INCLUDE_DIRECTORIES ${dir})
    endif()
  endforeach()
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/curses_api.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS "TELVORA_CURSES_SONAME=\"${telvora_curses_soname}\"")
  set(TELVORA_HAVE_CURSES ON)
else()
  message(STATUS "Terminal play: OFF - ncursesw was not found (apt-get install libncurses-dev); --terminal will say so")
  set(TELVORA_HAVE_CURSES OFF)
endif()

# Real pixels in terminals that show them: sixel needs nothing outside the
# program; the kitty graphics protocol carries PNG pictures, made with zlib.
if(NOT EMSCRIPTEN)
  find_package(ZLIB)
endif()
if(ZLIB_FOUND)
  message(STATUS "Terminal graphics: sixel and kitty")
  target_sources(telvora_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kitty_encoder.cpp)
  target_link_libraries(telvora_platform PRIVATE ZLIB::ZLIB)
  set(TELVORA_HAVE_ZLIB ON)
else()
  if(NOT EMSCRIPTEN)
    message(STATUS "Terminal graphics: sixel only; kitty is OFF - zlib was not found (apt-get install zlib1g-dev)")
  endif()
  set(TELVORA_HAVE_ZLIB OFF)
endif()
