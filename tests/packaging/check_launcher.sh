#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs an installed hwgatek command as a user would, on one JVM, under the
# simulator: PREFIX/bin/hwgatek with JAVA_HOME naming the JVM's home and
# JAVA_OPTS carrying the simulator's guard agent (so the options reach the
# JVM), and the simulator's shims preloaded through ld.so's $LIB, so that
# each program of the launcher, the shell's of this system's width and the
# JVM of either, gets the shim of its own width. Checks that
#   - `check` loads the library installed under the prefix for that width,
#     PREFIX/lib/TRIPLET/jni/FILE, names it with its SHA-256, and finds port
#     access ready;
#   - `--version` prints, for that platform's folder in the jar, the SHA-256
#     of that installed file: the jar carries the same bytes;
#   - neither writes anything on standard error (no JVM warning line).
#   check_launcher.sh NAME PREFIX JAVA TRIPLET FOLDER SIMGUARD TRIPLET=SHIM...
# (ld.so's $LIB is lib/<triplet> on Debian: each Linux platform's shim.)
# JAVA is the JVM's bin/java; where it is absent, prints "SKIPPED NAME: ..."
# and exits 77. Prints "ok NAME" or "FAIL NAME: ..." lines; exit 0 or 1.
set -uo pipefail
name=$1 prefix=$2 java=$3 triplet=$4 folder=$5 simguard=$6
shift 6
if [ ! -x "$java" ]; then
  echo "SKIPPED $name: no JVM at $java"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
for shim in "$@"; do
  mkdir -p "$work/lib/${shim%%=*}"
  ln -s "${shim#*=}" "$work/lib/${shim%%=*}/libhwgatek_sim.so"
done
library=$(realpath -m "$prefix/lib/$triplet/jni/libhwGateK.so")
sum=$(sha256sum "$library" 2>/dev/null | cut -d' ' -f1)
[ -n "$sum" ] || { echo "FAIL $name: no installed library $library"; exit 1; }
# run COMMAND...: the launcher on that JVM, output in $work/out and $work/err
run() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" JAVA_HOME="$(dirname "$(dirname "$java")")" \
    JAVA_OPTS="-javaagent:$simguard -Dhwgatek.cache.dir=$work/cache" \
    LD_PRELOAD="$work/\$LIB/libhwgatek_sim.so" HWGATEK_SIM_TIME=virtual HWGATEK_LOCK_FILE="$work/lock" \
    "$prefix/bin/hwgatek" "$@" >"$work/out" 2>"$work/err"
}
status=0
fail() { echo "FAIL $name: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; status=1; }
run check
code=$?
if [ $code != 0 ]; then
  fail "hwgatek check exited with $code"
elif [ -s "$work/err" ]; then
  fail "hwgatek check wrote on standard error"
else
  for line in "library: from property hwgatek.library.prefix" "library file: $library" \
      "library sha256: $sum" "port access: ready: ioOpen opened /dev/port and ioClose closed it (no port read or written)"; do
    grep -qxF "$line" "$work/out" || { fail "hwgatek check does not say '$line'"; break; }
  done
fi
[ $status = 0 ] || exit 1
run --version
code=$?
if [ $code != 0 ] || [ -s "$work/err" ]; then
  fail "hwgatek --version exited with $code"
elif ! grep -qxF "$folder/libhwGateK.so sha256:$sum" "$work/out"; then
  fail "hwgatek --version does not give $folder/libhwGateK.so the SHA-256 of $library ($sum)"
fi
[ $status = 0 ] && echo "ok $name"
exit $status
