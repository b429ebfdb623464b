#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The inner loop: builds one preset and runs its tests, with no package
# installation, no emulated PC and no reliability run. Extra arguments go to
# ctest (e.g. -R Q7460). The full command, which CI runs, stays
# scripts/test.sh.
#   scripts/quick.sh [linux-x86_64 | linux-i686 | windows-i686] [CTEST ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-linux-x86_64}
shift || true

# Boots of the emulated PC (labels vm and emulated) take a minute or more;
# 32-bit programs are left out where this host cannot run them.
leave_out='vm|emulated'
scripts/runs-i386.sh >/dev/null || leave_out='vm|emulated|i386'
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --test-dir "build/$preset" -j2 --output-on-failure --no-tests=ignore -LE "$leave_out" "$@"
