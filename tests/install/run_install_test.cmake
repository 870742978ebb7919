# Installs the build into a fresh prefix, builds a host project against it twice (through the
# CMake package and through pkg-config) and runs both programs.
#   -DQZ_BUILD_DIR=  -DQZ_CONSUMER_DIR=  -DQZ_CXX=  -DQZ_GENERATOR=  -DQZ_SANITIZE=
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

execute_process(COMMAND mktemp -d /tmp/qz_install_test.XXXXXX OUTPUT_VARIABLE tmp
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no temporary folder")
endif()
set(prefix ${tmp}/prefix)
file(MAKE_DIRECTORY ${tmp}/data)
set(ENV{QZ_DATA_DIR} ${tmp}/data)

set(flags "")
if(QZ_SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()

run(${CMAKE_COMMAND} --install ${QZ_BUILD_DIR} --prefix ${prefix})
foreach(f include/qz/qzKernel.h lib/cmake/qzKernel/qzKernelConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# CMake package.
run(${CMAKE_COMMAND} -S ${QZ_CONSUMER_DIR} -B ${tmp}/build -G ${QZ_GENERATOR}
    -DCMAKE_CXX_COMPILER=${QZ_CXX} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${tmp}/build)
run(${tmp}/build/consumer)

# pkg-config.
file(GLOB pcfile ${prefix}/lib*/pkgconfig/qzKernel.pc ${prefix}/lib*/*/pkgconfig/qzKernel.pc)
if(NOT pcfile)
  message(FATAL_ERROR "qzKernel.pc not installed")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs qzKernel OUTPUT_VARIABLE pc
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know qzKernel")
endif()
execute_process(COMMAND pkg-config --variable=libdir qzKernel OUTPUT_VARIABLE libdir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(pc UNIX_COMMAND "${pc}")
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${QZ_CXX} -std=c++17 ${flags} ${QZ_CONSUMER_DIR}/consumer.cpp -o ${tmp}/consumer_pc ${pc}
    -Wl,-rpath,${libdir})
run(${tmp}/consumer_pc)

file(REMOVE_RECURSE ${tmp})
