# SPDX-License-Identifier: Apache-2.0
# The whole build in one tree (preset all): the three targets' trees, built
# by ExternalProject in the order the jar needs (the i686 library and
# hwGateK.dll before the x86_64 tree, whose jar carries them), each from its
# own preset and in its usual folder build/<preset>, so that those presets,
# scripts and tests still find them there. Their tests are this tree's tests,
# each under its own name; the release with its package checks
# (tests/packaging) and the reliability run are added here.
# With HWGATEK_RELEASE (preset release) the tree is the release's instead
# (cmake/Release.cmake).
option(HWGATEK_RELEASE "This tree makes the release (build/release), not the three targets' trees" OFF)
if(HWGATEK_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/Release.cmake)
  return()
endif()
include(ExternalProject)

set(HWGATEK_TREES ${PROJECT_SOURCE_DIR}/build CACHE PATH
  "Folder of the three targets' build trees (build/<preset>)")
set(HWGATEK_JOBS 2 CACHE STRING "Parallel jobs for each target's build")

include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
# The tree that builds the jar, from every other platform's library.
set(jar_preset linux-x86_64)
set(i686_tree ${HWGATEK_TREES}/linux-i686)
set(x86_64_tree ${HWGATEK_TREES}/${jar_preset})

# hwgatek_target(PRESET tree [DEPENDS ...] [ARGS -D...]): one target's tree,
# configured from its preset and built every time (under a second when
# nothing changed; a deleted tree or a changed preset is simply redone), one
# at a time on the console so that the jobs stay bounded.
function(hwgatek_target preset tree)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;ARGS")
  ExternalProject_Add(${preset}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${tree}
    DOWNLOAD_COMMAND "" UPDATE_COMMAND "" PATCH_COMMAND ""
    CONFIGURE_COMMAND ""
    BUILD_COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR}
        ${CMAKE_COMMAND} --preset ${preset} -B ${tree} ${arg_ARGS}
      COMMAND ${CMAKE_COMMAND} --build ${tree} -j ${HWGATEK_JOBS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS ${arg_DEPENDS}
    USES_TERMINAL_BUILD ON)
endfunction()

# Each platform of the table in its tree; the jar's tree last, told where the
# others are.
set(others "")
set(jar_args "")
set(subtrees "")
foreach(platform IN LISTS HWGATEK_PLATFORMS)
  if(NOT platform STREQUAL jar_preset)
    hwgatek_target(${platform} ${HWGATEK_TREES}/${platform})
    list(APPEND others ${platform})
    string(TOUPPER "HWGATEK_${platform}_BUILD" setting)
    string(REPLACE "-" "_" setting ${setting})
    list(APPEND jar_args -D${setting}=${HWGATEK_TREES}/${platform})
    string(APPEND subtrees "subdirs(\"${HWGATEK_TREES}/${platform}\")\n")
  endif()
endforeach()
hwgatek_target(${jar_preset} ${x86_64_tree} DEPENDS ${others}
  ARGS ${jar_args} -DHWGATEK_REQUIRE_NATIVES=ON)
# The trees' tests, read by CTest from their own folders: each keeps its
# name, labels, fixtures and locks, and runs where it would run alone.
string(APPEND subtrees "subdirs(\"${x86_64_tree}\")\n")

file(WRITE ${CMAKE_BINARY_DIR}/target-trees.cmake "${subtrees}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/target-trees.cmake)

# The release, the Debian packages' checks, the install tree's and the
# licence lines'.
add_subdirectory(tests/packaging)

# The reliability run: each step builds its own instrumented tree under
# build/reliability with both processors.
foreach(step sanitizers valgrind fuzz)
  add_test(NAME reliability.${step} COMMAND bash scripts/reliability.sh ${step}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(reliability.${step} PROPERTIES
    LABELS reliability TIMEOUT 3600 PROCESSORS 2)
endforeach()
