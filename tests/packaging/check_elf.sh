#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what the built libhwGateK is: its ELF class and machine (those of
# the platform TARGET, as the table of platforms gives them through CMake),
# that it exports exactly the entry points of the table (the list the build
# made from it), that the C library is its only
# dependency, that it imports nothing beyond the calls it is meant to make
# (no allocation, no C++ runtime), and that nothing of its own runs at load
# or unload.
#   check_elf.sh LIBRARY TARGET CLASS MACHINE EXPORTS_LIST
# (CLASS ELF32 or ELF64, MACHINE the e_machine field in hex)
set -u
[ $# = 5 ] || { echo "usage: check_elf.sh LIBRARY TARGET CLASS MACHINE EXPORTS_LIST" >&2; exit 2; }
lib=$1 target=$2 class=$3 machine=$4 exports_list=$5
status=0
fail() { echo "FAIL: $*"; status=1; }

readelf -h "$lib" | grep -q "Class: *$class" || fail "ELF class is not $class"
found=$(od -An -tu2 -j18 -N2 "$lib" | tr -d ' ')
[ "$found" = "$((machine))" ] || fail "machine is $found, not $((machine))"

expected_exports=$(sort "$exports_list")
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
[ "$exports" = "$expected_exports" ] || fail "exports differ:
$(diff <(echo "$expected_exports") <(echo "$exports"))"
nm -D --defined-only "$lib" | awk '$2 != "T" {print}' | grep . && fail "an export is not a function"

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || fail "NEEDED is not just libc.so.6: $needed"

# Undefined symbols, without their version: only the calls the port device
# backend and its messages need. The messages go through the library's own
# printf, which formats with vprintf (vfprintf onto stdout, as the C
# library's header spells it) and then flushes standard output
# (fflush, and the stream stdout itself), so that each line is out when it
# has been printed; fflush allocates nothing, the stream's buffer being the
# C library's, made once (see allocation_test).
allowed="clock_gettime clock_nanosleep close fflush lseek open prctl read stdout vfprintf vprintf write"
for symbol in $(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//'); do
  case " $allowed " in
    *" $symbol "*) ;;
    *) fail "imports $symbol" ;;
  esac
done

dynamic=$(readelf -d "$lib")
for tag in INIT FINI INIT_ARRAY FINI_ARRAY PREINIT_ARRAY; do
  echo "$dynamic" | grep -q "($tag)" && fail "has $tag: code would run at load or unload"
done

[ $status -eq 0 ] && echo "libhwGateK ($target): $class, $(grep -c . "$exports_list") exports as listed, libc only, no load-time code"
exit $status
