# SPDX-License-Identifier: Apache-2.0
# What this tree builds, as the toolchain says: linux-x86_64 (the host's own
# compilers), linux-i686 (cmake/toolchain-linux-i686.cmake) or windows-i686
# (cmake/toolchain-mingw-i686.cmake). The name prefixes the tree's tests.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(HWGATEK_TARGET linux-x86_64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(HWGATEK_TARGET linux-i686)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(HWGATEK_TARGET windows-i686)
else()
  message(FATAL_ERROR "Nothing to build for ${CMAKE_SYSTEM_NAME} with ${CMAKE_SIZEOF_VOID_P}-byte "
    "pointers: configure with one of the presets (cmake --list-presets)")
endif()

# Trees configured when the target was a setting of its own keep it in their
# cache: one that names another target than the toolchain builds is a
# mistake; one that agrees is dropped.
if(DEFINED CACHE{HWGATEK_TARGET})
  if(NOT "$CACHE{HWGATEK_TARGET}" STREQUAL HWGATEK_TARGET)
    message(FATAL_ERROR "HWGATEK_TARGET=$CACHE{HWGATEK_TARGET}, but the toolchain builds "
      "${HWGATEK_TARGET}: the target now follows the toolchain (use its preset)")
  endif()
  unset(HWGATEK_TARGET CACHE)
endif()
