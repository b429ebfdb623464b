# SPDX-License-Identifier: Apache-2.0
# Reads cmake/platforms.txt, the table of platforms, into variables:
#   HWGATEK_PLATFORMS                 the presets, in table order
#   HWGATEK_PLATFORM_<preset>_<COLUMN> each row's columns: FOLDER, LIBRARY,
#                                     BUILT, DEBIAN, TRIPLET, FORMAT, MACHINE,
#                                     SHIPPED
#   HWGATEK_PLATFORMS_TABLE           the table's path
# and gives hwgatek_platform_tree(PRESET VAR): the build tree of a preset as
# this tree knows it (its own, or the one the cache variable
# HWGATEK_<PRESET>_BUILD names, - as _), and hwgatek_packaged_platforms(VAR):
# the rows of the platforms with a Debian package, for the checks that take
# them as arguments (no script reads the table). Toolchain files include it
# too, so it needs no project.
set(HWGATEK_PLATFORMS_TABLE ${CMAKE_CURRENT_LIST_DIR}/platforms.txt)
if(CMAKE_PROJECT_NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HWGATEK_PLATFORMS_TABLE})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TableRows.cmake)
set(HWGATEK_PLATFORMS "")
hwgatek_table_rows(${HWGATEK_PLATFORMS_TABLE} hwgatek_rows
  PRESET FOLDER LIBRARY BUILT DEBIAN TRIPLET FORMAT MACHINE SHIPPED)
foreach(hwgatek_row IN LISTS hwgatek_rows)
  string(REPLACE "|" ";" hwgatek_fields "${hwgatek_row}")
  list(POP_FRONT hwgatek_fields hwgatek_preset)
  list(APPEND HWGATEK_PLATFORMS ${hwgatek_preset})
  foreach(hwgatek_column FOLDER LIBRARY BUILT DEBIAN TRIPLET FORMAT MACHINE SHIPPED)
    list(POP_FRONT hwgatek_fields hwgatek_value)
    set(HWGATEK_PLATFORM_${hwgatek_preset}_${hwgatek_column} ${hwgatek_value})
  endforeach()
  if(NOT HWGATEK_PLATFORM_${hwgatek_preset}_FORMAT MATCHES "^(ELF32|ELF64|PE32)$")
    message(FATAL_ERROR "platforms.txt: ${hwgatek_preset}: format is not ELF32, ELF64 or PE32")
  endif()
endforeach()

function(hwgatek_platform_tree preset var)
  if(preset STREQUAL HWGATEK_TARGET)
    set(${var} ${CMAKE_BINARY_DIR} PARENT_SCOPE)
  else()
    string(TOUPPER "HWGATEK_${preset}_BUILD" name)
    string(REPLACE "-" "_" name ${name})
    set(${var} "${${name}}" PARENT_SCOPE)
  endif()
endfunction()

# hwgatek_packaged_platforms(VAR): one item per platform with a Debian
# package, in table order, PRESET:FOLDER:LIBRARY:DEBIAN:TRIPLET.
function(hwgatek_packaged_platforms var)
  set(rows "")
  foreach(preset IN LISTS HWGATEK_PLATFORMS)
    if(NOT HWGATEK_PLATFORM_${preset}_DEBIAN STREQUAL "-")
      list(APPEND rows "${preset}:${HWGATEK_PLATFORM_${preset}_FOLDER}:${HWGATEK_PLATFORM_${preset}_LIBRARY}:\
${HWGATEK_PLATFORM_${preset}_DEBIAN}:${HWGATEK_PLATFORM_${preset}_TRIPLET}")
    endif()
  endforeach()
  set(${var} "${rows}" PARENT_SCOPE)
endfunction()
