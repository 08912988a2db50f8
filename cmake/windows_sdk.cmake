# The Windows SDK archive, vexa-VERSION-win32.zip, made by
#   cmake --build build-win --target package
# It holds what a Windows developer links against, nothing of MinGW's own:
#   include/vexa/*.h      bin/vexa.dll   bin/vexadec.exe
#   lib/vexa.def          lib/libvexa.dll.a (MinGW import library)
#   lib/vexa.lib          (import library for Microsoft's linker)
#   README.txt            LICENSE
set(VEXA_SDK_COMPONENT sdk)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vexa DESTINATION include
  COMPONENT ${VEXA_SDK_COMPONENT})
install(FILES $<TARGET_FILE:vexa> DESTINATION bin COMPONENT ${VEXA_SDK_COMPONENT})
if(TARGET vexadec)
  install(FILES $<TARGET_FILE:vexadec> DESTINATION bin COMPONENT ${VEXA_SDK_COMPONENT})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/src/vexa.def $<TARGET_LINKER_FILE:vexa> DESTINATION lib
  COMPONENT ${VEXA_SDK_COMPONENT})

# vexa.lib: a short-format import library as Microsoft's tools write
# them, made from vexa.def. For 32-bit x86 the linker looks for the
# decorated names of the __cdecl functions (_vexaInit, __imp__vexaInit);
# each entry imports the plain name that vexa.dll exports.
find_program(VEXA_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)
if(VEXA_DLLTOOL)
  set(VEXA_MSVC_IMPORT_LIB ${PROJECT_BINARY_DIR}/lib/vexa.lib)
  add_custom_command(OUTPUT ${VEXA_MSVC_IMPORT_LIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
    COMMAND ${VEXA_DLLTOOL} -m i386 -D vexa.dll -d ${PROJECT_SOURCE_DIR}/src/vexa.def
            -l ${VEXA_MSVC_IMPORT_LIB}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/vexa.def
    COMMENT "Import library for Microsoft's linker: lib/vexa.lib")
  add_custom_target(vexa_msvc_import_lib ALL DEPENDS ${VEXA_MSVC_IMPORT_LIB})
  install(FILES ${VEXA_MSVC_IMPORT_LIB} DESTINATION lib COMPONENT ${VEXA_SDK_COMPONENT})
else()
  message(WARNING "llvm-dlltool not found (Debian: apt-get install llvm): the SDK archive "
    "gets no lib/vexa.lib for Microsoft's linker, only the MinGW import library.")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/sdk_readme.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT ${VEXA_SDK_COMPONENT})
foreach(licence LICENSE LICENSE.txt LICENCE COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${licence})
    install(FILES ${PROJECT_SOURCE_DIR}/${licence} DESTINATION . COMPONENT ${VEXA_SDK_COMPONENT})
  endif()
endforeach()

# One ZIP of the SDK component only (the rest of "install" is the CMake
# and pkg-config package for MinGW users).
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VEXA_SDK_COMPONENT})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_SDK_FILE_NAME vexa-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
