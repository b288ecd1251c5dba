# Runs the built program for one key, headless, keeping its screen as
# SCREEN; its credits on standard output are not part of the build's log.
# Expects TELVORA and SCREEN.
execute_process(COMMAND "${TELVORA}" --headless --keys " " --screenshot "${SCREEN}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "telvora could not make the icon's screen: ${err}")
endif()
