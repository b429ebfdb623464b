#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Tells whether this host runs 32-bit x86 programs, by trying: builds a tiny
# i386 program and runs it. Exit 0 and "native" when it runs; exit 1 and
# "emulated" with the reason when it does not (some kernels and hypervisors
# run no 32-bit user code: "Exec format error"), in which case the 32-bit
# tests run in the emulated PC. HWGATEK_NO_I386=1 pretends the latter.
set -uo pipefail
if [ "${HWGATEK_NO_I386:-0}" = 1 ]; then
  echo "emulated: HWGATEK_NO_I386=1 pretends that this host cannot run 32-bit programs"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! echo 'int main(void) { return 42; }' | gcc -m32 -x c - -o "$work/probe" 2>"$work/err"; then
  echo "emulated: no 32-bit toolchain to probe with: $(head -1 "$work/err")"
  exit 1
fi
"$work/probe" 2>"$work/err"
status=$?
if [ $status -eq 42 ]; then
  echo "native: this host runs 32-bit programs"
  exit 0
fi
reason=$(sed -n 's/.*: //p' "$work/err" | head -1)
echo "emulated: this host cannot run 32-bit programs (${reason:-exit status $status})"
exit 1
