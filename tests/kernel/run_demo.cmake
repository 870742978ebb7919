# qz_demo --frames 100 --screenshot FILE headless: exit code 0, 100 frames, its texture and
# start-up script found, the line typed into the console run, the screenshot written, 0 live
# kernel blocks after shut-down. And --help names every option and key.
file(REMOVE_RECURSE ${QZ_WORK})
file(MAKE_DIRECTORY ${QZ_WORK})
set(ENV{QZ_DATA_DIR} ${QZ_WORK})
set(shot ${QZ_WORK}/shot.png)
execute_process(COMMAND ${QZ_DEMO} --frames 100 --screenshot ${shot} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qz_demo exited with ${rc}")
endif()
foreach(expected
    "qz_demo: 100 frames\n"
    "console lines run: 1\n"
    "qz_demo: texture [^\n]*crate.png\n"
    "qz_demo: ran [^\n]*demo.cfg\n"
    "console: demo_spin = "
    "qz_demo: screenshot [^\n]*shot.png\n"
    "live kernel blocks after shut-down: 0 "
    # Only the console variables' storage may outlive the kernel.
    "console-variable storage, kept for the process: [0-9]+ blocks"
    "other live blocks: 0 ")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "qz_demo's output lacks: ${expected}")
  endif()
endforeach()
if(err)
  message(FATAL_ERROR "qz_demo complained on stderr")
endif()
file(READ ${shot} header LIMIT 8 HEX)
if(NOT header STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "the screenshot is not a PNG file")
endif()

execute_process(COMMAND ${QZ_DEMO} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qz_demo --help exited with ${rc}")
endif()
foreach(expected --frames --screenshot --headless --window --help Escape Pause F2 F3)
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "qz_demo --help does not mention ${expected}")
  endif()
endforeach()
execute_process(COMMAND ${QZ_DEMO} --frames 0 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "qz_demo --frames 0 is a usage error, not exit ${rc}")
endif()
