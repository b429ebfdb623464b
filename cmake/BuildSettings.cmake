# SPDX-License-Identifier: Apache-2.0
# build-settings.sh at the top of the build tree: what the scripts need to
# know of this tree (scripts/demo.sh, bench.sh,
# tests/packaging/check_debs.sh), as shell variables for them to source. Written once
# the top directory is done, so that it sees every setting and target, on
# every kind of tree.
function(hwgatek_write_build_settings)
  set(settings
    HWGATEK_VERSION "${PROJECT_VERSION}"
    HWGATEK_TARGET "${HWGATEK_TARGET}"
    HWGATEK_OBJDUMP "${CMAKE_OBJDUMP}"
    HWGATEK_LIBRARY "$<TARGET_FILE:hwGateK>")
  if(DEFINED HWGATEK_JDK)
    list(APPEND settings
      HWGATEK_JDK "${HWGATEK_JDK}"
      HWGATEK_JAVA "${HWGATEK_JDK}/bin/java"
      HWGATEK_JAVA32 "${HWGATEK_JAVA32}"
      HWGATEK_JAVA25 "${HWGATEK_JAVA25}")
  endif()
  if(TARGET hwgatek_sim)
    list(APPEND settings HWGATEK_SIM "$<TARGET_FILE:hwgatek_sim>")
  endif()
  set(content "# Made by CMake: this build tree's settings, for scripts to source.\n")
  while(settings)
    list(POP_FRONT settings name value)
    string(REPLACE "'" "'\\''" value "${value}")
    string(APPEND content "${name}='${value}'\n")
  endwhile()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/build-settings.sh CONTENT "${content}")
endfunction()
cmake_language(DEFER CALL hwgatek_write_build_settings)
