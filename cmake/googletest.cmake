# GoogleTest for the test programs. A native build uses the installed
# package (Debian: libgtest-dev); a cross build, or a native one without
# the package, builds Debian's googletest sources (package googletest,
# /usr/src/googletest) with the same compiler and flags. Nothing is
# downloaded. Without either, the tests are switched off with a message.
set(VEXA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources, built when no installed GoogleTest fits (cross builds)")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  message(STATUS "GoogleTest: installed package ${GTest_DIR}")
elseif(EXISTS "${VEXA_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(STATUS "GoogleTest: built from ${VEXA_GTEST_SOURCE_DIR}")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VEXA_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Recent googletest releases name their targets GTest:: themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  message(WARNING "GoogleTest not found: no installed package and no sources in "
    "VEXA_GTEST_SOURCE_DIR (${VEXA_GTEST_SOURCE_DIR}). The tests are not built. "
    "Install it (Debian: apt-get install libgtest-dev googletest) or configure with "
    "-DVEXA_BUILD_TESTS=OFF to silence this.")
  # A plain variable, so that a later configure finds GoogleTest once it is there.
  set(VEXA_BUILD_TESTS OFF)
endif()

include(GoogleTest)

# Registers a test program with CTest. Every test is an entry of its own
# (run through CMAKE_CROSSCOMPILING_EMULATOR in a cross build), except in
# a cross build for Windows: there the whole program is one entry, run by
# wine, whose start-up is too slow to pay once per test, and the build
# does not depend on wine being there.
#   vexa_add_gtest(TARGET [PREFIX p] [PROPERTIES ...])
function(vexa_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PREFIX" "PROPERTIES")
  if(CMAKE_CROSSCOMPILING AND WIN32)
    add_test(NAME ${ARG_PREFIX}${target} COMMAND ${target})
    if(ARG_PROPERTIES)
      set_tests_properties(${ARG_PREFIX}${target} PROPERTIES ${ARG_PROPERTIES})
    endif()
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60
      PROPERTIES ${ARG_PROPERTIES})
  endif()
endfunction()
