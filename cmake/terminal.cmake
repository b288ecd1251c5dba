# Terminal play: ncursesw reads the terminal's description and decodes its
# keys. Without it the program still builds, and --terminal says how to get
# it.
set(CURSES_NEED_WIDE TRUE)
set(CURSES_NEED_NCURSES TRUE)
find_package(Curses)

# The cell painter and the signal-safe key wait need nothing outside the
# program.
target_sources(telvora_platform PRIVATE platform/terminal_frame.cpp platform/input_wait.cpp)

if(CURSES_FOUND)
  message(STATUS "Terminal play: on (ncursesw: ${CURSES_LIBRARIES})")
  set_property(SOURCE platform/i_terminal.cpp APPEND PROPERTY COMPILE_DEFINITIONS TELVORA_HAVE_CURSES=1)
  foreach(dir IN LISTS CURSES_INCLUDE_DIRS)
    if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      set_property(SOURCE platform/i_terminal.cpp APPEND PROPERTY INCLUDE_DIRECTORIES ${dir})
    endif()
  endforeach()
  target_link_libraries(telvora_platform PRIVATE ${CURSES_LIBRARIES})
  set(TELVORA_TERMINAL_PLAY ON)
else()
  message(STATUS "Terminal play: OFF - ncursesw was not found (apt-get install libncurses-dev); --terminal will say so")
  set(TELVORA_TERMINAL_PLAY OFF)
endif()
