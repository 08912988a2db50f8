# The installed package: a CMake package (find_package(vexa): vexa::vexa,
# vexa::vexa_static) and a pkg-config file, both relocatable, so that
# "cmake --install --prefix DIR" works for any DIR. The version is the
# project's.
include(CMakePackageConfigHelpers)

set(VEXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexa)
install(EXPORT vexaTargets NAMESPACE vexa:: FILE vexaTargets.cmake DESTINATION ${VEXA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vexaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vexaConfig.cmake INSTALL_DESTINATION ${VEXA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexaConfig.cmake ${PROJECT_BINARY_DIR}/vexaConfigVersion.cmake
  DESTINATION ${VEXA_CMAKE_DIR})

# pkg-config: paths relative to the .pc file's own place where they can be.
set(VEXA_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEXA_PC_TO_PREFIX "")
  set(VEXA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH VEXA_PC_TO_PREFIX /prefix/${VEXA_PC_DIR} /prefix)
  set(VEXA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VEXA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VEXA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
string(REGEX REPLACE "/$" "" VEXA_PC_TO_PREFIX "${VEXA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexa.pc.in ${PROJECT_BINARY_DIR}/vexa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexa.pc DESTINATION ${VEXA_PC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
