# One example as a picture test: run it headless in a fresh data folder, then compare its
# last picture with the reference.
#   -DEXAMPLE= -DGOLDEN= -DDATA= -DREFERENCE= -DWORK= -DFRAMES= -DTOLERANCE= [-DPLANT=ON]
# With QZ_GOLDEN_UPDATE=1 in the environment (scripts/qz golden) the picture becomes the new
# reference instead. With PLANT, the reference must pass and a copy of it with a planted
# one-pixel-wide change must fail.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
if(IS_DIRECTORY ${DATA})
  file(COPY ${DATA}/ DESTINATION ${WORK}/data)
endif()
# The console runs console.cfg when it starts and says for two seconds when there is none: a
# note that would be in the picture or not depending on how fast the frames ran.
if(NOT EXISTS ${WORK}/data/console.cfg)
  file(WRITE ${WORK}/data/console.cfg "// Run by the console when it starts.\n")
endif()
set(ENV{QZ_DATA_DIR} ${WORK}/data)
set(picture ${WORK}/picture.png)

execute_process(COMMAND ${EXAMPLE} --frames ${FRAMES} --picture ${picture}
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example exited with ${rc}")
endif()
if(NOT EXISTS ${picture})
  message(FATAL_ERROR "the example wrote no picture")
endif()

if("$ENV{QZ_GOLDEN_UPDATE}" STREQUAL "1" AND NOT PLANT)
  file(COPY_FILE ${picture} ${REFERENCE})
  message(STATUS "new reference: ${REFERENCE}")
  return()
endif()
if(NOT EXISTS ${REFERENCE})
  get_filename_component(folder ${REFERENCE} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  message(FATAL_ERROR "no reference picture ${REFERENCE}: make it with `scripts/qz golden ${folder}`")
endif()

function(compare reference expect)
  execute_process(COMMAND ${GOLDEN} compare ${reference} ${picture} --tolerance ${TOLERANCE}
                          --diff ${WORK}/diff.png
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${out}${err}")
  if(NOT rc EQUAL ${expect})
    if(expect EQUAL 0)
      message(FATAL_ERROR "the picture differs from ${reference} (picture: ${picture})")
    endif()
    message(FATAL_ERROR "the comparison answered ${rc} for ${reference}, not ${expect}")
  endif()
endfunction()

compare(${REFERENCE} 0)
if(PLANT)
  execute_process(COMMAND ${GOLDEN} plant ${REFERENCE} ${WORK}/planted.png RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not plant a change")
  endif()
  compare(${WORK}/planted.png 1)
endif()
