#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The demo: installs what is missing of what it needs (a compiler, CMake,
# Ninja, the JDK), builds the jar, the x86_64 library and the simulator
# without the tests (preset demo), then reads all 16 channels of the
# simulated Q7460 board at 0x300 through hwgatek.jar and libhwGateK, on the
# 64-bit JVM with the simulator's shim under it. No hardware and no root needed once the
# packages are installed. Extra arguments replace "q7460 0x300".
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo

build=build/demo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "building hwgatek.jar and the simulator into $build (log: $log) ..." >&2
if ! { cmake --preset demo &&
       cmake --build --preset demo -j 2 --target hwgatek_jar hwgatek_simguard hwgatek_sim; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

# shellcheck source=/dev/null  # made by the configure step above
. "$build/build-settings.sh"

[ $# -gt 0 ] || set -- q7460 0x300
# The guard agent stops the JVM unless the shim is in place, so the demo
# never reaches a real port device; nor does it wait for, or hold up, real
# programs on the host's lock between programs.
HWGATEK_LOCK_FILE="${HWGATEK_LOCK_FILE:-$PWD/$build/demo.lock}" \
LD_PRELOAD="$PWD/$build/sim/libhwgatek_sim.so" \
  "$HWGATEK_JAVA" \
  -javaagent:"$build/sim/guard/hwgatek_simguard.jar" -jar "$build/java/hwgatek.jar" "$@"
