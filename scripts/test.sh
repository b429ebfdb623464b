#!/usr/bin/env bash
# The one command: installs what is missing, builds every target, runs every
# test, makes the release and checks its Debian packages, then the
# reliability run. Exits non-zero if any build or test fails.
#
# Where this host cannot run 32-bit programs (found by trying one), the tests
# that need them (CTest label i386: the i686 tree, the 32-bit JVM, Wine) run
# inside the emulated PC instead (label emulated); elsewhere they run here and
# the emulated runs are left out. HWGATEK_NO_I386=1 pretends the former.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

if i386=$(scripts/runs-i386.sh); then leave_out=emulated; else leave_out=i386; fi
echo "32-bit programs: $i386"

status=0
for preset in windows-i686 linux-i686 linux-x86_64; do
  echo "=== $preset ==="
  if ! cmake --preset "$preset" || ! cmake --build --preset "$preset"; then
    status=1
    continue
  fi
  if [ $preset = linux-i686 ] && [ $leave_out = i386 ]; then
    echo "linux-i686: every test runs a 32-bit program; linux-x86_64's" \
      "linux-i686.in_emulated_pc runs them in the emulated PC"
    continue
  fi
  # Not --preset: with it, ctest drops a label exclusion given here.
  ctest --test-dir "build/$preset" -j2 --output-on-failure --no-tests=error \
    -LE "$leave_out" || status=1
  # What could not run here, one line per group (CTest counts it as skipped).
  grep -h '^SKIPPED ' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u
done

# The release (fresh trees under build/release) and its Debian packages,
# checked unpacked into a throwaway root: tests/check_debs.sh.
echo "=== release and Debian packages ==="
if scripts/release.sh >build/release.out 2>&1; then
  bash tests/check_debs.sh
  case $? in 0|77) ;; *) status=1 ;; esac
else
  tail -30 build/release.out
  status=1
fi

# Sanitizers, valgrind and a bounded fuzz run over the native code.
scripts/reliability.sh || status=1
exit $status
