# SPDX-License-Identifier: Apache-2.0
# Copies the native libraries that the jar bundles into NATIVES/<folder>/,
# each only if it exists, and removes a staged one whose source has gone.
# ENTRIES is a file of lines "<folder>/<library>=<source>", one per platform
# of the table (java/CMakeLists.txt writes it).
# STAMP is touched only when something changed, so that the jar is rebuilt
# exactly when a library appears, changes or disappears (the other
# platforms' libraries come from other build trees).
# With REQUIRED on, a missing library stops the build instead.
#   cmake -DNATIVES=dir -DSTAMP=file -DENTRIES=file [-DREQUIRED=ON] -P this
set(changed FALSE)
file(STRINGS "${ENTRIES}" entries)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 source)
  set(staged "${NATIVES}/${name}")
  if(REQUIRED AND NOT EXISTS "${source}")
    message(FATAL_ERROR "hwgatek.jar must carry ${name}, and there is no ${source}")
  endif()
  if(EXISTS "${source}")
    if(NOT EXISTS "${staged}")
      set(changed TRUE)
    else()
      file(SHA256 "${source}" new)
      file(SHA256 "${staged}" old)
      if(NOT new STREQUAL old)
        set(changed TRUE)
      endif()
    endif()
    get_filename_component(folder "${staged}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${source}" "${staged}" ONLY_IF_DIFFERENT)
  elseif(EXISTS "${staged}")
    file(REMOVE "${staged}")
    get_filename_component(folder "${staged}" DIRECTORY)
    file(REMOVE_RECURSE "${folder}")  # holds nothing else
    set(changed TRUE)
  endif()
endforeach()
if(changed OR NOT EXISTS "${STAMP}")
  file(TOUCH "${STAMP}")
endif()
