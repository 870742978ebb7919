# Installation: the three libraries, the public headers, a CMake package (find_package(qzKernel)
# gives qzKernel::qzKernel, which brings the sibling libraries and the include path along) and
# a pkg-config file (pkg-config --cflags --libs qzKernel).
include(CMakePackageConfigHelpers)

set(QZ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qzKernel)
set(QZ_INSTALL_TARGETS qz_headers)
foreach(lib qzKernel qzFileIO qzMemLeak)
  if(TARGET ${lib})
    list(APPEND QZ_INSTALL_TARGETS ${lib})
  endif()
endforeach()

# Installed libraries find their siblings next to themselves, wherever the prefix is.
foreach(lib ${QZ_INSTALL_TARGETS})
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

# Hosts need C++17 for the public headers (they compile as C++17).
target_compile_features(qz_headers INTERFACE cxx_std_17)

install(TARGETS ${QZ_INSTALL_TARGETS}
  EXPORT qzKernelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed headers are <qz/qzKernel.h> and what it includes, followed through every
# level: a family's header is installed once qzKernel.h includes it, which it does from the
# family's first declared function on. Headers for the tree alone (qz/platform/pathmap.h,
# qz/platform/keyevents.h, qz/platform/pointer_table.h) and placeholders that declare nothing yet stay out.
set(qz_todo qz/qzKernel.h)
set(QZ_INSTALLED_HEADERS)
while(qz_todo)
  list(POP_FRONT qz_todo qz_header)
  if(qz_header IN_LIST QZ_INSTALLED_HEADERS)
    continue()
  endif()
  list(APPEND QZ_INSTALLED_HEADERS ${qz_header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/${qz_header})
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/${qz_header} qz_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]qz/")
  foreach(qz_line ${qz_lines})
    if(qz_line MATCHES "[<\"](qz/[^>\"]+)[>\"]")
      list(APPEND qz_todo ${CMAKE_MATCH_1})
    endif()
  endforeach()
endwhile()
foreach(qz_header ${QZ_INSTALLED_HEADERS})
  get_filename_component(qz_dir ${qz_header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/include/${qz_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${qz_dir})
endforeach()
install(EXPORT qzKernelTargets
  NAMESPACE qzKernel::
  DESTINATION ${QZ_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qzKernelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/qzKernelConfig.cmake
  INSTALL_DESTINATION ${QZ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qzKernelConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qzKernelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/qzKernelConfigVersion.cmake
  DESTINATION ${QZ_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the file's own folder, so that the installed tree can be moved.
file(RELATIVE_PATH QZ_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QZ_PC_TO_PREFIX "${QZ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qzKernel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qzKernel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qzKernel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
