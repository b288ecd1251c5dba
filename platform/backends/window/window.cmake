# The desktop window, which needs SDL2. Without it --window says how to get
# it.
# The layout maths needs nothing of SDL; its tests run without a display.
target_sources(telvora_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_layout.cpp)
find_package(SDL2 CONFIG QUIET)
if(TARGET SDL2::SDL2)
  message(STATUS "Desktop window: on (SDL2 ${SDL2_VERSION})")
  target_sources(telvora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sdl_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp)
  target_link_libraries(telvora_platform PRIVATE SDL2::SDL2)
  set(TELVORA_HAVE_SDL2 ON)
else()
  message(STATUS "Desktop window: OFF - SDL2 was not found (apt-get install libsdl2-dev); --window will say so")
  set(TELVORA_HAVE_SDL2 OFF)
endif()

