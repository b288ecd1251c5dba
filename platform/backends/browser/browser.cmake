# The browser version: the core and the platform layer compiled with
# emscripten into telvora.js and telvora.wasm, next to the page that runs
# them (index.html, with its stylesheet and script inside it). The result is
# a folder of static files, site/ in the build tree, that any static web
# server can serve; it fetches nothing from elsewhere.
#
#   cmake --workflow --preset web      ->  build/web/site/

set(TELVORA_SITE_DIR "${CMAKE_BINARY_DIR}/site")

add_executable(telvora_web
  ${CMAKE_CURRENT_LIST_DIR}/web_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_keys.cpp)
target_link_libraries(telvora_web PRIVATE telvora_core telvora_platform)
# Bulk memory: a memset or memcpy of a page is one instruction, not a loop
# run in the browser's first, unoptimised compilation at start.
foreach(t IN ITEMS telvora_core telvora_platform telvora_web)
  target_compile_options(${t} PRIVATE -mbulk-memory)
endforeach()
set_target_properties(telvora_web PROPERTIES
  OUTPUT_NAME telvora
  RUNTIME_OUTPUT_DIRECTORY "${TELVORA_SITE_DIR}")
target_link_options(telvora_web PRIVATE
  # The key read blocks; asyncify lets it suspend the program until the page
  # delivers a key event.
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=16384
  # Only the program's own way to the key read is instrumented, not every
  # function that makes an indirect call: the page's host is reached from
  # main (its end of a run) and from the program's loop (inlined into
  # __original_main) through its virtual functions. Less instrumented code
  # is less to run up to the title screen.
  -sASYNCIFY_IGNORE_INDIRECT
  "-sASYNCIFY_ADD=['main','__original_main']"
  -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=stringToUTF8
  -sINITIAL_MEMORY=16MB
  # The small allocator: the program allocates a handful of blocks at start.
  -sMALLOC=emmalloc
  -mbulk-memory)

# Debian's emscripten runs its JavaScript optimisers with node, which finds
# their modules only through NODE_PATH.
if(NOT DEFINED ENV{NODE_PATH} AND IS_DIRECTORY /usr/share/nodejs)
  set_target_properties(telvora_web PROPERTIES
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

# The page itself, written whenever one of its parts changes: index.html with
# the stylesheet and the page's script inside it (inline_page.cmake).
set(page_dir "${CMAKE_CURRENT_LIST_DIR}/page")
add_custom_command(
  OUTPUT "${TELVORA_SITE_DIR}/index.html"
  COMMAND "${CMAKE_COMMAND}" "-DPAGE_DIR=${page_dir}" "-DOUT=${TELVORA_SITE_DIR}/index.html"
          -P "${CMAKE_CURRENT_LIST_DIR}/inline_page.cmake"
  DEPENDS "${page_dir}/index.html" "${page_dir}/telvora.css" "${page_dir}/telvora-page.js"
          "${CMAKE_CURRENT_LIST_DIR}/inline_page.cmake"
  COMMENT "Writing the page's index.html"
  VERBATIM)
set(page_outputs "${TELVORA_SITE_DIR}/index.html")
add_custom_target(telvora_web_page ALL DEPENDS ${page_outputs})
add_dependencies(telvora_web telvora_web_page)

message(STATUS "Browser version: on, the page goes to ${TELVORA_SITE_DIR}")
