# Build helpers shared by every folder of the tree.

# Warnings for our own code only (third-party headers come in as SYSTEM).
add_library(qz_warnings INTERFACE)
target_compile_options(qz_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wno-unused-parameter
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<BOOL:${QZ_WERROR}>:-Werror>)

if(QZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# Shared libraries are linked with every symbol resolved, except under clang's sanitizers,
# whose runtime lives only in the executables.
set(QZ_NO_UNDEFINED -Wl,--no-undefined)
if(QZ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QZ_NO_UNDEFINED)
endif()
if(QZ_BUILD_FUZZ)
  # Coverage for the whole library, not just the fuzz target's own file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Every source folder of the kernel library is one OBJECT library; both the shared
# libqzKernel.so and the static qzKernelStatic that tests link are made from the list.
#   qz_kernel_module(<target> SOURCES ... [LIBS ...])
function(qz_kernel_module target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} OBJECT ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE QZ_BUILDING_KERNEL=1)
  target_link_libraries(${target} PUBLIC ${M_LIBS} PRIVATE qz_warnings)
  set_property(GLOBAL APPEND PROPERTY QZ_KERNEL_MODULES ${target})
endfunction()

# A GoogleTest executable; each test runs in its own process (one kernel per process),
# headless (tests/support/test_environment.cpp.in sets the environment).
#   qz_add_test(<name> SOURCES ... [LIBS ...])
function(qz_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main qz_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE qz_test_environment)
  set(environment)
  if(QZ_SANITIZE)
    # The shared runtime's record of dynamic TLS can hold a bogus block for the GL stack's
    # libraries, and the leak check then crashes reading it at exit, depending only on heap
    # layout. Those blocks are glibc's; the heap is still scanned. (The runtime does not see
    # the option hooks of test_environment.cpp, which the executable does not export.)
    set(environment ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${name}" ${environment})
endfunction()

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
function(qz_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
