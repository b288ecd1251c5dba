# The browser version: the core and the platform layer compiled with
# emscripten into telvora.js and telvora.wasm, next to the page that runs
# them. The result is a folder of static files, site/ in the build tree, that
# any static web server can serve; it fetches nothing from elsewhere.
#
#   cmake --workflow --preset web      ->  build/web/site/

set(TELVORA_SITE_DIR "${CMAKE_BINARY_DIR}/site")

add_executable(telvora_web
  ${CMAKE_CURRENT_LIST_DIR}/web_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_keys.cpp)
target_link_libraries(telvora_web PRIVATE telvora_core telvora_platform)
set_target_properties(telvora_web PROPERTIES
  OUTPUT_NAME telvora
  RUNTIME_OUTPUT_DIRECTORY "${TELVORA_SITE_DIR}")
target_link_options(telvora_web PRIVATE
  # The key read blocks; asyncify lets it suspend the program until the page
  # delivers a key event.
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=16384
  -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=stringToUTF8
  -sINITIAL_MEMORY=16MB)

# Debian's emscripten runs its JavaScript optimisers with node, which finds
# their modules only through NODE_PATH.
if(NOT DEFINED ENV{NODE_PATH} AND IS_DIRECTORY /usr/share/nodejs)
  set_target_properties(telvora_web PROPERTIES
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

# The page itself, copied whenever it changes.
set(page_files index.html telvora.css telvora-page.js)
set(page_outputs)
foreach(f IN LISTS page_files)
  add_custom_command(
    OUTPUT "${TELVORA_SITE_DIR}/${f}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_LIST_DIR}/page/${f}" "${TELVORA_SITE_DIR}/${f}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/page/${f}"
    COMMENT "Copying the page's ${f}"
    VERBATIM)
  list(APPEND page_outputs "${TELVORA_SITE_DIR}/${f}")
endforeach()
add_custom_target(telvora_web_page ALL DEPENDS ${page_outputs})
add_dependencies(telvora_web telvora_web_page)

message(STATUS "Browser version: on, the page goes to ${TELVORA_SITE_DIR}")
