# SPDX-License-Identifier: Apache-2.0
# GoogleTest from Debian's source package, built with the target's own flags,
# so that the i686 tests link a 32-bit copy.
set(HWGATEK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${HWGATEK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Test programs are listed when CTest runs, on the machine that runs them:
# an i686 build on a host that cannot run 32-bit programs is tested inside
# the emulated PC, and could not list them at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
