# SPDX-License-Identifier: Apache-2.0
# The release (workflow preset release, this tree: build/release). Its build
# makes each platform of the table in a fresh tree of its own under this
# one, the jar's tree (linux-x86_64) last, told where the others are and
# failing unless the jar carries every platform's library; then each native
# once more in a second fresh tree (again/<preset>); then puts the jar, the
# IDE jars and the POM into dist/ and prints each native's SHA-256. The
# workflow's package steps make the Debian packages into dist/ with CPack
# from the Linux trees' install rules (cmake/Install.cmake, Packages.cmake),
# and its test step checks it all (tests/packaging/CMakeLists.txt):
#   release.<preset>.jar     the jar's native is the file this run built to
#                            ship (the table's shipped column), byte for byte
#   release.<preset>.format  its format, machine and exports
#   release.<preset>.again   the second build made the same bytes
#   release.<preset>.deb     the packaged library is that same file
#   release.debs.dates       every packaged file has the date given to CPack
#   release.jars             the IDE jars' layout, the licence in each jar
#                            and in the POM
include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
set(HWGATEK_JOBS 2 CACHE STRING "Parallel jobs for each tree's build")
set(jar_preset linux-x86_64)
set(HWGATEK_DIST ${PROJECT_SOURCE_DIR}/dist)

# Dates in the packages' files come from the last commit (or from
# SOURCE_DATE_EPOCH when it is set), so that a rebuild makes the same files.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    string(TIMESTAMP epoch "%s")
  endif()
endif()
set(HWGATEK_SOURCE_DATE_EPOCH ${epoch})

# The trees are told where the other platforms' trees are.
set(tree_settings "")
foreach(platform IN LISTS HWGATEK_PLATFORMS)
  string(TOUPPER "HWGATEK_${platform}_BUILD" setting)
  string(REPLACE "-" "_" setting ${setting})
  list(APPEND tree_settings -D${setting}=${CMAKE_BINARY_DIR}/${platform})
endforeach()

# Every tree's native must be newer than this stamp: built by this run.
set(started ${CMAKE_BINARY_DIR}/started)
add_custom_target(release_started COMMAND ${CMAKE_COMMAND} -E touch ${started})

# hwgatek_release_tree(NAME PRESET TREE TARGET...): the target NAME removes
# TREE, configures it afresh from PRESET and builds the TARGETs in it, one
# tree at a time on the console.
function(hwgatek_release_tree name preset tree)
  set(env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${HWGATEK_SOURCE_DATE_EPOCH})
  add_custom_target(${name}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${tree}
    COMMAND ${env} ${CMAKE_COMMAND} --preset ${preset} -B ${tree} ${tree_settings}
      -DHWGATEK_REQUIRE_NATIVES=ON
    COMMAND ${env} ${CMAKE_COMMAND} --build ${tree} -j ${HWGATEK_JOBS} --target ${ARGN}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    USES_TERMINAL
    VERBATIM)
  add_dependencies(${name} release_started)
endfunction()

# What each tree builds: the library, or all that its install rules take
# (the packaged trees); the jar's tree also the IDE jars.
set(others "")
set(again "")
foreach(platform IN LISTS HWGATEK_PLATFORMS)
  set(targets hwGateK)
  if(NOT HWGATEK_PLATFORM_${platform}_DEBIAN STREQUAL "-")
    set(targets hwgatek_installed)
  endif()
  if(platform STREQUAL jar_preset)
    list(APPEND targets hwgatek_ide_jars)
  else()
    list(APPEND others release_${platform})
  endif()
  hwgatek_release_tree(release_${platform} ${platform} ${CMAKE_BINARY_DIR}/${platform} ${targets})
  hwgatek_release_tree(release_again_${platform} ${platform} ${CMAKE_BINARY_DIR}/again/${platform}
    hwgatek_shipped)
  list(APPEND again release_again_${platform})
endforeach()
add_dependencies(release_${jar_preset} ${others})
foreach(target IN LISTS again)
  add_dependencies(${target} release_${jar_preset})
endforeach()

# dist/: the jar, the IDE jars beside it as Maven names them, and the POM
# with the project's version.
set(version ${PROJECT_VERSION})
set(java ${CMAKE_BINARY_DIR}/${jar_preset}/java)
set(pom ${CMAKE_BINARY_DIR}/hwgatek-${version}.pom)
file(READ ${PROJECT_SOURCE_DIR}/packaging/hwgatek.pom pom_text)
string(REPLACE "@VERSION@" "${version}" pom_text "${pom_text}")
file(CONFIGURE OUTPUT ${pom} CONTENT "${pom_text}")
set(natives "")
foreach(platform IN LISTS HWGATEK_PLATFORMS)
  list(APPEND natives ${HWGATEK_PLATFORM_${platform}_FOLDER}/${HWGATEK_PLATFORM_${platform}_LIBRARY})
endforeach()
add_custom_target(release ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HWGATEK_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy ${java}/hwgatek.jar ${HWGATEK_DIST}/hwgatek-${version}.jar
  COMMAND ${CMAKE_COMMAND} -E copy ${java}/hwgatek-sources.jar ${HWGATEK_DIST}/hwgatek-${version}-sources.jar
  COMMAND ${CMAKE_COMMAND} -E copy ${java}/hwgatek-javadoc.jar ${HWGATEK_DIST}/hwgatek-${version}-javadoc.jar
  COMMAND ${CMAKE_COMMAND} -E copy ${pom} ${HWGATEK_DIST}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${java}/natives ${CMAKE_COMMAND} -E sha256sum ${natives}
  COMMENT "dist/: hwgatek-${version}.jar, its IDE jars and POM; the natives' SHA-256"
  VERBATIM)
add_dependencies(release release_${jar_preset} ${again})

# The checks, run by the workflow's test step once CPack has made the packages.
set(HWGATEK_RELEASE_JAR ${java}/hwgatek.jar)
add_subdirectory(tests/packaging)
