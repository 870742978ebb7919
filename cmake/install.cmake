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

# The public headers use C++20 (the kernel's own classes cross the interface).
target_compile_features(qz_headers INTERFACE cxx_std_20)

install(TARGETS ${QZ_INSTALL_TARGETS}
  EXPORT qzKernelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qz
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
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
