# The desktop window, which needs SDL2.

find_package(SDL2 CONFIG QUIET)
if(TARGET SDL2::SDL2)
  message(STATUS "Desktop window: on (SDL2 ${SDL2_VERSION})")
  target_compile_definitions(telvora_platform PRIVATE TELVORA_HAVE_SDL2=1)
  target_link_libraries(telvora_platform PRIVATE SDL2::SDL2)
  set(TELVORA_HAVE_SDL2 ON)
else()
  message(STATUS "Desktop window: OFF - SDL2 was not found (apt-get install libsdl2-dev); --window will say so")
  target_compile_definitions(telvora_platform PRIVATE TELVORA_HAVE_SDL2=0)
  set(TELVORA_HAVE_SDL2 OFF)
endif()
