# Configures the kernel as a sub-project of a host and on its own without a build type.
#   -DQZ_SOURCE_DIR=  -DQZ_GENERATOR=  -DQZ_WORK=
file(REMOVE_RECURSE ${QZ_WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${QZ_SOURCE_DIR}/tests/install/subproject -B ${QZ_WORK}/sub
                        -G ${QZ_GENERATOR} -DQZ_SOURCE_DIR=${QZ_SOURCE_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host project did not configure:\n${out}\n${err}")
endif()
file(STRINGS ${QZ_WORK}/sub/CMakeCache.txt type REGEX "^CMAKE_BUILD_TYPE:")
if(type MATCHES "Release")
  message(FATAL_ERROR "the kernel chose the host's build type: ${type}")
endif()

# On its own, without a build type: Release.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${QZ_SOURCE_DIR} -B ${QZ_WORK}/top -G ${QZ_GENERATOR}
                        -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the kernel did not configure on its own:\n${out}\n${err}")
endif()
file(STRINGS ${QZ_WORK}/top/CMakeCache.txt type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT type STREQUAL "CMAKE_BUILD_TYPE:STRING=Release")
  message(FATAL_ERROR "no Release default: ${type}")
endif()
file(REMOVE_RECURSE ${QZ_WORK})
