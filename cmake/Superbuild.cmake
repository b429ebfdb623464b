# SPDX-License-Identifier: Apache-2.0
# The whole build in one tree (preset all): the three targets' trees, built
# by ExternalProject in the order the jar needs (the i686 library and
# hwGateK.dll before the x86_64 tree, whose jar carries them), each from its
# own preset and in its usual folder build/<preset>, so that those presets,
# scripts and tests still find them there. Their tests are this tree's tests,
# each under its own name; the release with its package check and the
# reliability run are added here.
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

# The release: fresh trees under build/release, the jar, the Debian packages
# and the POM in dist/. As a target (preset release) and as the test that the
# package checks need first.
add_custom_target(release
  COMMAND bash scripts/release.sh
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL)
add_test(NAME release COMMAND bash scripts/release.sh WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(release PROPERTIES
  FIXTURES_SETUP release LABELS release TIMEOUT 3600 PROCESSORS 2)

# The Debian packages' checks, one test per group; 77 is a group that could
# not run here (its SKIPPED line says why). jvm32 runs in the emulated PC
# where this host runs no 32-bit programs, hence its lock.
foreach(group lintian contents licence jvm64 jvm32 launcher)
  add_test(NAME debs.${group} COMMAND bash tests/check_debs.sh
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(debs.${group} PROPERTIES
    ENVIRONMENT "HWGATEK_DEBS_ONLY=${group};HWGATEK_X86_64_BUILD=${x86_64_tree};HWGATEK_I686_BUILD=${i686_tree}"
    FIXTURES_REQUIRED release SKIP_RETURN_CODE 77 LABELS "release;debs" TIMEOUT 900)
endforeach()
set_tests_properties(debs.jvm32 PROPERTIES RESOURCE_LOCK emulated_pc PROCESSORS 2)

# What `cmake --install` of the trees lays out, under a prefix of its own.
add_test(NAME install COMMAND bash tests/check_install.sh WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(install PROPERTIES ENVIRONMENT "HWGATEK_TREES=${HWGATEK_TREES}"
  SKIP_RETURN_CODE 77 TIMEOUT 300)

# Each tracked source file names its licence at its top (77 outside a git
# checkout, which lists no tracked files).
add_test(NAME spdx COMMAND bash tests/check_spdx.sh WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(spdx PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

# The reliability run: each step builds its own instrumented tree under
# build/reliability with both processors.
foreach(step sanitizers valgrind fuzz)
  add_test(NAME reliability.${step} COMMAND bash scripts/reliability.sh ${step}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(reliability.${step} PROPERTIES
    LABELS reliability TIMEOUT 3600 PROCESSORS 2)
endforeach()
