# SPDX-License-Identifier: Apache-2.0
# Tests that run inside the emulated PC (emulated-pc/run.sh): one boot of
# Debian's kernel under QEMU per test. They exit 77, CTest's skip, with a
# "SKIPPED <group>: <reason>" line when no emulated PC can be had here. Each
# takes one host processor (one QEMU thread runs the PC's processors in
# turn), so on a 2-core machine two PCs, or a PC and a host test, run side
# by side.
#
#   hwgatek_emulated_pc_test(NAME name GROUP group [LABELS ...] [SHARES dir...]
#                            [TIMEOUT seconds] [KERNEL_ARGS "arg..."]
#                            COMMAND command args...)
set(HWGATEK_EMULATED_PC_RUN ${CMAKE_CURRENT_LIST_DIR}/../emulated-pc/run.sh)
cmake_path(NORMAL_PATH HWGATEK_EMULATED_PC_RUN)

function(hwgatek_emulated_pc_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;GROUP;TIMEOUT;KERNEL_ARGS" "LABELS;SHARES;COMMAND")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  set(shares)
  foreach(dir ${arg_SHARES})
    list(APPEND shares --share ${dir})
  endforeach()
  set(append)
  if(arg_KERNEL_ARGS)
    set(append --append "${arg_KERNEL_ARGS}")
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND bash ${HWGATEK_EMULATED_PC_RUN} --group ${arg_GROUP} --timeout ${arg_TIMEOUT}
      ${shares} ${append} -- ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES
    LABELS "${arg_LABELS}"
    SKIP_RETURN_CODE 77
    TIMEOUT ${arg_TIMEOUT}
    PROCESSORS 1)
endfunction()

# A folder whose CTest file runs the tests of another folder: CTest keeps
# its logs in the folder it is started in, so a run inside the emulated PC
# writes there and not into the logs of the run that started it.
function(hwgatek_ctest_view dir tested)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/CTestTestfile.cmake "subdirs(\"${tested}\")\n")
endfunction()

# The Wine prefix that runs inside the emulated PC keep (see
# tests/windows/wine_prefix.sh): one folder, owned by the windows-i686 tree,
# on the PC's read-write share. The tests that boot a PC with it, and those
# that make or end it, hold the resource lock HWGATEK_EMULATED_PC_WINE_LOCK;
# the tests that run Wine in it come between those, by fixture.
function(hwgatek_emulated_pc_wine_prefix out windows_tree)
  set(${out} ${windows_tree}/emulated-pc-wine-prefix PARENT_SCOPE)
endfunction()
set(HWGATEK_EMULATED_PC_WINE_LOCK emulated_pc_wine_prefix)
