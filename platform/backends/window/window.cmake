# The desktop window, which needs SDL2. Without it --window says how to get
# it.
# The layout maths needs nothing of SDL; its tests run without a display.
# The program is compiled against SDL's headers but not linked to it: the
# window loads the library when it opens (sdl_api.cpp), so the other runs
# start without it and the libraries it needs.
target_sources(telvora_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_layout.cpp)
find_package(SDL2 CONFIG QUIET)
if(TARGET SDL2::SDL2)
  message(STATUS "Desktop window: on (SDL2 ${SDL2_VERSION}, loaded when a window opens)")
  target_sources(telvora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sdl_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sdl_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp)
  target_include_directories(telvora_platform SYSTEM PRIVATE
    $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(telvora_platform PRIVATE
    $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_COMPILE_DEFINITIONS>)
  target_link_libraries(telvora_platform PRIVATE ${CMAKE_DL_LIBS})
  # Xlib's headers, for an error handler that keeps a harmless X error from
  # ending the program (x11_errors.hpp). The program is not linked to Xlib:
  # the window loads it when it opens, as SDL does.
  find_package(X11 QUIET)
  if(X11_FOUND)
    target_sources(telvora_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x11_errors.cpp)
    target_include_directories(telvora_platform SYSTEM PRIVATE ${X11_INCLUDE_DIR})
    telvora_soname(telvora_x11_soname "${X11_X11_LIB}" libX11.so.6)
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/x11_errors.cpp APPEND PROPERTY
                 COMPILE_DEFINITIONS "TELVORA_X11_SONAME=\"${telvora_x11_soname}\"")
    set(TELVORA_HAVE_XLIB_HEADERS ON)
  else()
    message(STATUS "Desktop window: X error handler OFF - Xlib's headers were not found (apt-get install "
                   "libx11-dev); a window run may then end with status 1 and an X error instead of its key's code")
    set(TELVORA_HAVE_XLIB_HEADERS OFF)
  endif()
  # The name to load: the library's soname where the package gives it, else
  # SDL2's soname on Linux when the library is that one, else its own file.
  # (SDL's own CMake package sets them per configuration.)
  get_target_property(telvora_sdl2_configs SDL2::SDL2 IMPORTED_CONFIGURATIONS)
  get_target_property(telvora_sdl2_soname SDL2::SDL2 IMPORTED_SONAME)
  get_target_property(telvora_sdl2_file SDL2::SDL2 IMPORTED_LOCATION)
  if(telvora_sdl2_configs)
    list(GET telvora_sdl2_configs 0 telvora_sdl2_config)
    string(TOUPPER "${telvora_sdl2_config}" telvora_sdl2_config)
    if(NOT telvora_sdl2_soname)
      get_target_property(telvora_sdl2_soname SDL2::SDL2 IMPORTED_SONAME_${telvora_sdl2_config})
    endif()
    if(NOT telvora_sdl2_file)
      get_target_property(telvora_sdl2_file SDL2::SDL2 IMPORTED_LOCATION_${telvora_sdl2_config})
    endif()
  endif()
  if(NOT telvora_sdl2_soname)
    file(REAL_PATH "${telvora_sdl2_file}" telvora_sdl2_real)
    get_filename_component(telvora_sdl2_real_name "${telvora_sdl2_real}" NAME)
    if(telvora_sdl2_real_name MATCHES "^libSDL2-2\\.0\\.so\\.0")
      set(telvora_sdl2_soname libSDL2-2.0.so.0)
    else()
      set(telvora_sdl2_soname "${telvora_sdl2_real}")
    endif()
  endif()
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/sdl_api.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS "TELVORA_SDL2_SONAME=\"${telvora_sdl2_soname}\"")
  set(TELVORA_HAVE_SDL2 ON)
else()
  message(STATUS "Desktop window: OFF - SDL2 was not found (apt-get install libsdl2-dev); --window will say so")
  set(TELVORA_HAVE_SDL2 OFF)
  set(TELVORA_HAVE_XLIB_HEADERS OFF)
endif()

