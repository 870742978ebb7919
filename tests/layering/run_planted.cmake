# Runs the layering check on the planted tree: it must fail, name every planted include with
# its rule, and name none of the clean files.
execute_process(COMMAND ${CMAKE_COMMAND} -DQZ_ROOT=${PLANTED} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with planted includes:\n${out}")
endif()
set(expected
  "render/planted.cpp: #include \"platform/d3d/device.h\": platform-private"
  "render/planted.cpp: #include <GL/glcorearb.h>: a library the platform wraps"
  "console/planted.cpp: #include \"render/local.h\": private to render/"
  "host/planted.cpp: #include \"console/internal.h\": a host sees only"
  "platform/d3d/planted.cpp: #include \"platform/win/local.h\": private to platform/win"
  "tests/render/planted_test.cpp: #include <SDL.h>: a library the platform wraps")
foreach(e ${expected})
  string(FIND "${out}" "${e}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${e}\n--- output:\n${out}")
  endif()
endforeach()
if(out MATCHES "clean" OR NOT out MATCHES "6 include\\(s\\) break")
  message(FATAL_ERROR "reported more than the planted includes:\n${out}")
endif()
message(STATUS "the check reports each planted include and nothing else")
