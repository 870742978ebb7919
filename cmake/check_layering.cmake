# Checks the include rules of the tree and fails listing every include that breaks one:
#   1. Outside platform/, the platform is reached only through include/qz/: no
#      "platform/..." header, and none of the system libraries the platform wraps (SDL, EGL,
#      GL, FreeType, fontconfig, libpng, libjpeg, libsquish).
#   2. A subsystem includes of another subsystem only its cross-folder header,
#      "<folder>/internal.h"; everything else in a folder is private to it. Inside platform/
#      the same holds between its folders ("platform/win/internal.h" from platform/d3d).
#   3. A host (host/, examples/) includes only what a host sees: no subsystem header at all.
# Tests, benchmarks and fuzzers are white-box: they may include any subsystem's private
# headers (rule 2 is for the code of the libraries), but rule 1 holds for them too. The
# platform's own tests, benchmarks and fuzzers (tests/platform_*, bench/d3d, bench/d3dx,
# fuzz/d3dx, fuzz/platform_win) look inside it and at the libraries it wraps, by design;
# resources/ holds a build tool that renders glyphs with FreeType.
#
#   cmake -DQZ_ROOT=<tree> -P check_layering.cmake

if(NOT QZ_ROOT)
  message(FATAL_ERROR "check_layering: QZ_ROOT not given")
endif()
get_filename_component(QZ_ROOT "${QZ_ROOT}" ABSOLUTE)

# Folders whose sources are the platform's own, or not part of the layered tree.
set(exempt "^(build[^/]*|\\.git|platform|include|cmake|scripts|resources|tests/layering)/|^(tests/platform_[^/]*|bench/d3d|bench/d3dx|fuzz/d3dx|fuzz/platform_win)/")
set(wrapped "^(SDL2?/|SDL[._]|begin_code\\.h|GL/|GLES[0-9]*/|EGL/|KHR/|ft2build\\.h|freetype/|fontconfig/|png\\.h|pngconf\\.h|jpeglib\\.h|jerror\\.h|jconfig\\.h|turbojpeg\\.h|squish\\.h)")
set(hosts "^(host|examples)$")

# Subsystem folders: top-level folders with a CMakeLists.txt that are not the platform,
# the public headers, the hosts or the test, benchmark and fuzz trees.
file(GLOB tops RELATIVE ${QZ_ROOT} LIST_DIRECTORIES true ${QZ_ROOT}/*)
set(subsystems)
foreach(t ${tops})
  if(IS_DIRECTORY ${QZ_ROOT}/${t} AND EXISTS ${QZ_ROOT}/${t}/CMakeLists.txt
     AND NOT t MATCHES "^(platform|include|host|examples|tests|bench|fuzz|resources|cmake|scripts|build.*)$")
    list(APPEND subsystems ${t})
  endif()
endforeach()
list(JOIN subsystems "|" subsystemAlternatives)

# Every source of the tree but the build folders (which may sit inside it).
set(sources)
foreach(t ${tops})
  if(IS_DIRECTORY ${QZ_ROOT}/${t} AND NOT t MATCHES "^(build.*|\\..*)$")
    file(GLOB_RECURSE found RELATIVE ${QZ_ROOT}
         ${QZ_ROOT}/${t}/*.h ${QZ_ROOT}/${t}/*.hpp ${QZ_ROOT}/${t}/*.c ${QZ_ROOT}/${t}/*.cc
         ${QZ_ROOT}/${t}/*.cpp ${QZ_ROOT}/${t}/*.in)
    list(APPEND sources ${found})
  endif()
endforeach()

set(violations)
macro(violation file include why)
  list(APPEND violations "${file}: #include ${include}: ${why}")
endmacro()

foreach(f ${sources})
  set(inPlatform FALSE)
  if(f MATCHES "^platform/([^/]+)/")
    set(inPlatform TRUE)
    set(own "platform/${CMAKE_MATCH_1}")
  elseif(f MATCHES "${exempt}")
    continue()
  elseif(f MATCHES "^(tests|bench|fuzz)/")
    set(own "*")  # white-box
  elseif(f MATCHES "^([^/]+)/")
    set(own "${CMAKE_MATCH_1}")
  else()
    set(own "")
  endif()

  file(STRINGS ${QZ_ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(inc "${CMAKE_MATCH_2}")
    if(quote STREQUAL "<")
      set(shown "<${inc}>")
    else()
      set(shown "\"${inc}\"")
    endif()

    if(inPlatform)
      if(inc MATCHES "^platform/([^/]+)/(.+)$")
        set(target "platform/${CMAKE_MATCH_1}")
        if(NOT target STREQUAL own AND NOT CMAKE_MATCH_2 STREQUAL "internal.h")
          violation(${f} ${shown} "private to ${target} (only ${target}/internal.h crosses folders)")
        endif()
      endif()
      continue()
    endif()

    if(inc MATCHES "^platform/")
      violation(${f} ${shown} "platform-private header (the platform is reached through include/qz/)")
    elseif(inc MATCHES "${wrapped}")
      violation(${f} ${shown} "a library the platform wraps (only platform/ includes it)")
    elseif(subsystemAlternatives AND inc MATCHES "^(${subsystemAlternatives})/(.+)$")
      set(target "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(own MATCHES "${hosts}")
        violation(${f} ${shown} "a host sees only include/qz/")
      elseif(NOT own STREQUAL "*" AND NOT target STREQUAL own AND NOT header STREQUAL "internal.h")
        violation(${f} ${shown} "private to ${target}/ (only ${target}/internal.h crosses folders)")
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations n)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "layering: ${n} include(s) break the rules:\n  ${text}")
endif()
list(LENGTH subsystems ns)
message(STATUS "layering: every include keeps to the floors (${ns} subsystem folders)")
