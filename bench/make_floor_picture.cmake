# Writes png_floor.c's picture: the program's own screenshot of the run the
# start-up benchmark times, turned into a C header.
#   cmake -DTELVORA=... -DREADER=... -DPNG=... -DHEADER=... -P make_floor_picture.cmake
execute_process(COMMAND "${TELVORA}" --headless --keys " e" --screenshot "${PNG}"
                INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "telvora did not write the screenshot for png_floor (${result})")
endif()
execute_process(COMMAND "${READER}" "${PNG}" "${HEADER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "png_floor_picture could not read the screenshot (${result})")
endif()
