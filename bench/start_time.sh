#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Start time of the installed command: `hwgatek inb 0x80` under the simulator
# against `java -version` on the same JVM, in pairs run back to back (the
# order alternating), so that both meet the same moment of the machine.
# Prints each side's median in ms and the median of the pairs' ratios with
# its quartiles. A measurement, never a verdict.
#   start_time.sh TREE [PAIRS]   TREE: the x86_64 build tree (its install
#                                rules, simulator and JVM)
set -euo pipefail
tree=$(realpath "$1")
pairs=${2:-21}
# shellcheck source=/dev/null  # made by the tree's configure step
. "$tree/build-settings.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$tree" --prefix "$work/prefix" >/dev/null
mkdir -p "$work/home"
# ms COMMAND...: how long it ran, in ms (its output discarded)
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "start_time: $* failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
tool() {
  env HOME="$work/home" JAVA_HOME="$HWGATEK_JDK" LD_PRELOAD="$HWGATEK_SIM" \
    HWGATEK_LOCK_FILE="$work/lock" "$work/prefix/bin/hwgatek" inb 0x80
}
version() { "$HWGATEK_JDK/bin/java" -version; }
tool >/dev/null; tool >/dev/null  # the first runs fill the caches (files, the class-data archive)
: >"$work/pairs"
for ((i = 0; i < pairs; i++)); do
  if ((i % 2)); then a=$(ms tool); b=$(ms version); else b=$(ms version); a=$(ms tool); fi
  echo "$a $b" >>"$work/pairs"
done
# median COLUMN: the median of one column of the pairs (tool ms, java ms,
# ratio); quartile Q: that quartile of the ratios
column() { awk -v c="$1" '{ print $c }' "$work/pairs" | sort -g; }
median() { column "$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
quartile() { column 3 | awk -v q="$1" '{ v[NR] = $1 } END { print v[int((q * NR + 4 - q) / 4)] }'; }
awk '{ print $1, $2, $1 / $2 }' "$work/pairs" >"$work/ratios" && mv "$work/ratios" "$work/pairs"
printf 'start: hwgatek inb 0x80 %.1f ms, java -version %.1f ms: median ratio %.2f (quartiles %.2f-%.2f, %d pairs)\n' \
  "$(median 1 | awk '{ print $1 / 1000 }')" "$(median 2 | awk '{ print $1 / 1000 }')" "$(median 3)" \
  "$(quartile 1)" "$(quartile 3)" "$pairs"
