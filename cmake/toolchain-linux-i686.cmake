# SPDX-License-Identifier: Apache-2.0
# Linux on 32-bit x86, built on an x86_64 host with the multilib compilers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# The multiarch folder of its libraries, from the table of platforms.
include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
set(CMAKE_LIBRARY_ARCHITECTURE ${HWGATEK_PLATFORM_linux-i686_TRIPLET})
# The host runs i686 programs itself: tests need no emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
