# Animated GIF recordings (--record) need giflib.
target_sources(telvora_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gif_file.cpp)
find_package(GIF)
if(GIF_FOUND)
  telvora_soname(telvora_gif_soname "${GIF_LIBRARY}" libgif.so.7)
  message(STATUS "GIF recordings: on (giflib ${GIF_VERSION}, ${telvora_gif_soname}, loaded when recording)")
  set(TELVORA_HAVE_GIF ON)
  # Compiled against giflib's headers but not linked to it: a recording
  # loads the library when it opens (gif_api.cpp).
  target_sources(telvora_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gif_api.cpp ${CMAKE_CURRENT_LIST_DIR}/gif_lzw.cpp)
  target_include_directories(telvora_platform SYSTEM PRIVATE ${GIF_INCLUDE_DIRS})
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/gif_api.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS "TELVORA_GIF_SONAME=\"${telvora_gif_soname}\"")
else()
  message(STATUS "GIF recordings: OFF - giflib was not found (apt-get install libgif-dev); --record will say so")
  set(TELVORA_HAVE_GIF OFF)
endif()
