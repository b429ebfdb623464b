#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The one command: installs what is missing, then the workflow all (or
# all-emulated): builds every target, runs every test, makes the release and
# checks its Debian packages, then the reliability run, all as CTest tests of
# build/all. Exits non-zero if any build or test fails.
#
# Where this host cannot run 32-bit programs (found by trying one), the tests
# that need them (CTest label i386: the i686 tree, the 32-bit JVM, Wine) run
# inside the emulated PC instead (label emulated; workflow all-emulated);
# elsewhere they run here and the emulated runs are left out (workflow all).
# HWGATEK_NO_I386=1 pretends the former.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

if i386=$(scripts/runs-i386.sh); then workflow=all; else workflow=all-emulated; fi
echo "32-bit programs: $i386"

rm -f build/all/Testing/Temporary/LastTest.log
cmake --workflow --preset "$workflow"
status=$?
# What could not run here, one line per group (CTest counts it as skipped).
grep -h '^SKIPPED ' build/all/Testing/Temporary/LastTest.log 2>/dev/null | sort -u
exit $status
