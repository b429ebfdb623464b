#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmarks, one run: builds the x86_64 tree, times a port read through the
# Java class (figure c's JVM side) and the start of the installed hwgatek
# command against java -version (figure e), then runs the native benchmarks,
# which print every figure as a ratio against its baseline from the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux-x86_64 >/dev/null
cmake --build --preset linux-x86_64 >/dev/null

build=build/linux-x86_64
shim=$PWD/$build/sim/libhwgatek_sim.so
# shellcheck source=/dev/null  # made by the configure step above
. "$build/build-settings.sh"
java=$HWGATEK_JAVA

jvm_line=$(HWGATEK_SIM_TIME=virtual LD_PRELOAD=$shim "$java" \
  -Dhwgatek.library.path=$PWD/$build/src/libhwGateK.so \
  -cp "$build/bench/jvm-bench.jar:$build/java/hwgatek.jar" JvmPortRead)
echo "$jvm_line"
jvm_ns=$(sed -n 's/.*median_ns=\([0-9.]*\).*/\1/p' <<<"$jvm_line")

# The installed command's start against the JVM's own (Debian's Java 17).
bench/start_time.sh "$build"

# One scrape of hwgatek serve (16 channels) against 16 readings through the
# class: under virtual time the call paths alone, in real time with the
# library's pauses, which a scrape on a real board pays too.
lock=$(mktemp)
trap 'rm -f "$lock"' EXIT
for time in virtual real; do
  echo "$time time: $(HWGATEK_SIM_TIME=$time HWGATEK_LOCK_FILE=$lock LD_PRELOAD=$shim "$java" \
    -Dhwgatek.library.path=$PWD/$build/src/libhwGateK.so \
    -cp "$build/bench/jvm-scrape-bench.jar:$build/java/hwgatek.jar" Tavex.srv.JvmScrape)"
done

echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(uname -r)"
HWGATEK_BENCH_JVM_NS=$jvm_ns LD_PRELOAD=$shim "$build/bench/native_bench" --benchmark_color=false "$@"
