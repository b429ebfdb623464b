# SPDX-License-Identifier: Apache-2.0
# hwgatek_table_rows(TABLE VAR COLUMN...): the rows of one of the project's
# tables (include/hwgatek/entry_points.txt, cmake/platforms.txt): every line
# that does not start with #, its fields separated by blanks. Each row comes
# back in VAR as one list item, its fields joined by "|"; a row with another
# number of fields than there are COLUMNs stops the configuration, naming
# the columns. Toolchain files use it too, so it needs no project.
function(hwgatek_table_rows table var)
  set(columns ${ARGN})
  list(LENGTH columns wanted)
  get_filename_component(name ${table} NAME)
  file(STRINGS ${table} lines REGEX "^[^#]")
  set(rows "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL wanted)
      list(JOIN columns " " names)
      message(FATAL_ERROR "${name}: not ${names}: ${line}")
    endif()
    list(JOIN fields "|" row)
    list(APPEND rows "${row}")
  endforeach()
  set(${var} "${rows}" PARENT_SCOPE)
endfunction()
