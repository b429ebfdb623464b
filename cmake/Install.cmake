# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` lays out, under the prefix (/usr for the packages):
#   lib/<triplet>/jni/libhwGateK.so          each Linux tree (component jni),
#                                            stripped as Debian ships libraries
#   share/doc/libhwgatek-jni/                its copyright and changelog
# and from the tree that builds the jar (component java):
#   share/java/hwgatek-<version>.jar, with the link hwgatek.jar
#   bin/hwgatek                              runs that jar
#   share/man/man1/hwgatek.1.gz
#   share/doc/libhwgatek-java/               copyright, changelog, examples
# The Debian packages are made from these components (cmake/Packages.cmake).
set(triplet ${HWGATEK_PLATFORM_${HWGATEK_TARGET}_TRIPLET})
set(staged ${CMAKE_BINARY_DIR}/install)
file(MAKE_DIRECTORY ${staged})
# Everything the install rules take from the tree, for builds that make no
# more than that (the release).
add_custom_target(hwgatek_installed ALL)

# The date of the changelogs, and of the packages' files (cmake/Packages.cmake):
# SOURCE_DATE_EPOCH, else the last commit's, so that a rebuild of one commit
# gives the same files.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(HWGATEK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP HWGATEK_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    set(HWGATEK_SOURCE_DATE_EPOCH ${commit_time})
  endif()
  string(TIMESTAMP HWGATEK_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
set(HWGATEK_MAINTAINER "hwGateK maintainers <maintainers@users.noreply.c-seed-f49d7fc8.example>")

# gzipped(OUTPUT SOURCE): SOURCE compressed as Debian wants its documentation,
# with no name or time inside.
function(hwgatek_gzipped output source)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# package_docs(PACKAGE COMPONENT): the copyright and changelog every package
# carries in share/doc/<package>.
function(hwgatek_package_docs package component)
  set(changelog ${staged}/${package}.changelog)
  file(CONFIGURE OUTPUT ${changelog} CONTENT
    "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${HWGATEK_MAINTAINER}  ${HWGATEK_RELEASE_DATE}\n")
  hwgatek_gzipped(${changelog}.gz ${changelog})
  add_custom_target(hwgatek_${component}_changelog DEPENDS ${changelog}.gz)
  add_dependencies(hwgatek_installed hwgatek_${component}_changelog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION share/doc/${package} COMPONENT ${component})
  install(FILES ${changelog}.gz RENAME changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()

# The library as it ships (src/linux: stripped; the jar carries the same file).
add_dependencies(hwgatek_installed hwgatek_shipped)
install(FILES ${PROJECT_BINARY_DIR}/${HWGATEK_PLATFORM_${HWGATEK_TARGET}_SHIPPED}
  DESTINATION lib/${triplet}/jni COMPONENT jni
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
hwgatek_package_docs(libhwgatek-jni jni)

if(NOT TARGET hwgatek_jar)
  return()
endif()

# The jar under its versioned name, and the link that the command and users
# name.
set(HWGATEK_JAR_FOLDER share/java)
set(versioned hwgatek-${PROJECT_VERSION}.jar)
file(CREATE_LINK ${versioned} ${staged}/hwgatek.jar SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/java/hwgatek.jar RENAME ${versioned}
  DESTINATION ${HWGATEK_JAR_FOLDER} COMPONENT java)
install(FILES ${staged}/hwgatek.jar DESTINATION ${HWGATEK_JAR_FOLDER} COMPONENT java)

# The command runs the jar, and the library, of the prefix it lies under
# (one folder above bin).
configure_file(${PROJECT_SOURCE_DIR}/packaging/hwgatek.in ${staged}/bin/hwgatek @ONLY)
install(PROGRAMS ${staged}/bin/hwgatek DESTINATION bin COMPONENT java)

# The manual page the jar's tree made from the tool's help.
set(man ${staged}/hwgatek.1.gz)
hwgatek_gzipped(${man} ${HWGATEK_MAN_PAGE})
add_custom_target(hwgatek_man DEPENDS ${man})
add_dependencies(hwgatek_man hwgatek_man_page)
add_dependencies(hwgatek_installed hwgatek_man hwgatek_jar)
install(FILES ${man} DESTINATION share/man/man1 COMPONENT java)

hwgatek_package_docs(libhwgatek-java java)
# Examples for running without root; installing them changes nothing.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/examples/
  DESTINATION share/doc/libhwgatek-java/examples COMPONENT java
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The package's accepted lintian findings: for the package alone, not for a
# plain install.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/libhwgatek-java.lintian-overrides
  RENAME libhwgatek-java DESTINATION share/lintian/overrides COMPONENT java EXCLUDE_FROM_ALL)
