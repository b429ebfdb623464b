# SPDX-License-Identifier: Apache-2.0
# The fuzzing build (preset fuzz, which sets the flags): every target is
# instrumented for libFuzzer's coverage and built with AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz target alone links libFuzzer itself
# (fuzz/CMakeLists.txt).
#
# The sanitizer runtime is a shared library here (-shared-libasan), not
# linked into the program: the simulator's shim must be the first definition
# of read, write, lseek and the clock calls in the process (it is preloaded),
# so that it sees libhwGateK as their caller; a runtime inside the program
# would come first. Programs find it in the compiler's folder, which only
# the compiler can name.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "libFuzzer needs clang: use the preset fuzz (clang++-14)")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(asan_runtime_dir ${asan_runtime} DIRECTORY)

add_link_options(-Wl,-rpath,${asan_runtime_dir})
