# SPDX-License-Identifier: Apache-2.0
# Whether a file handed out is byte for byte the file the build made:
#   cmake -DEXPECTED=<file> -DFOUND=<file> [-DIN=<archive>] [-DSTARTED=<file>]
#         -DWORK=<folder> -P same_bytes.cmake
# FOUND names a file, or with IN a member of that jar or Debian package,
# unpacked into WORK (emptied first). With STARTED, EXPECTED must also be
# newer than that stamp: made by this run, not left from an earlier one.
# Fails naming both files and their SHA-256.
if(IN)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  if(IN MATCHES "\\.deb$")
    execute_process(COMMAND dpkg-deb -x ${IN} ${WORK} RESULT_VARIABLE status)
  else()
    file(ARCHIVE_EXTRACT INPUT ${IN} DESTINATION ${WORK} PATTERNS ${FOUND})
    set(status 0)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${IN}")
  endif()
  set(what "${FOUND} in ${IN}")
  if(NOT EXISTS ${WORK}/${FOUND})
    message(FATAL_ERROR "${IN} has no ${FOUND}")
  endif()
  set(FOUND ${WORK}/${FOUND})
else()
  set(what ${FOUND})
endif()
foreach(file IN ITEMS ${EXPECTED} ${FOUND})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "there is no ${file}")
  endif()
endforeach()
if(DEFINED STARTED AND "${STARTED}" IS_NEWER_THAN "${EXPECTED}")
  message(FATAL_ERROR "${EXPECTED} was not built by this run (it is not newer than ${STARTED})")
endif()
file(SHA256 ${EXPECTED} expected)
file(SHA256 ${FOUND} found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${what} differs from ${EXPECTED}:\n  ${found} ${what}\n  ${expected} ${EXPECTED}")
endif()
message("${what} is ${EXPECTED}: sha256 ${found}")
