# The libFuzzer targets: a separate build made with clang, for example with
# `cmake --preset fuzz && cmake --build --preset fuzz`; fuzz/run-fuzzer.sh
# builds and runs them.
option(TELVORA_FUZZ "Build the libFuzzer targets (needs clang with libFuzzer)" OFF)
if(TELVORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TELVORA_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  message(STATUS "Fuzz targets: on")
  add_subdirectory(fuzz)
endif()
