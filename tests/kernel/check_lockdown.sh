#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Inside the emulated PC booted with lockdown=integrity, where the kernel
# refuses the port device to every process, root included. With securityfs
# mounted (systemd mounts it on a normal system; this PC's init does not),
# hwgatek names the lockdown, for a port command and for check alike, with
# ioOpen's -1, and so does hwGateKDiagnosis for an application (the tests'
# DiagnosisProbe); libhwGateK's own lockdown case runs for each width given.
#   check_lockdown.sh JAR TESTS_JAR JAVA KERNEL_PORT_TEST...
set -u
jar=$1
tests_jar=$2
java=$3
shift 3
status=0
started=$(date +%s)
# A JVM that starts sooner under software emulation: no optimising compiler.
quick="-XX:TieredStopAtLevel=1 -XX:+UseSerialGC"
fail() { echo "FAIL: $*"; status=1; }

lockdown=/sys/kernel/security/lockdown
[ -e $lockdown ] || mount -t securityfs securityfs /sys/kernel/security
mode=$(cat $lockdown) || exit 1
echo "$lockdown: $mode"
[ "$mode" = "none [integrity] confidentiality" ] || { echo "FAIL: the kernel is not in integrity lockdown"; exit 1; }

reason="the kernel is locked down (integrity), which refuses the port device /dev/port to every process,\
 and root cannot lift it; lockdown usually comes from Secure Boot"

# run COMMAND...: prints the command, its exit status and its output (both streams).
run() {
  out=$("$java" $quick -jar "$jar" "$@" 2>&1)
  code=$?
  echo "# hwgatek $* (as $(id -un), exit $code)"
  echo "$out"
}
run inb 0x3FF
[ $code = 1 ] && [ "$out" = "hwgatek: cannot open port access (-1): $reason" ] ||
  fail "inb 0x3FF as root: expected exit 1 and the lockdown line"
run check
[ $code = 1 ] && [ "$(echo "$out" | tail -n 1)" = "port access: not ready: ioOpen returned -1: $reason" ] ||
  fail "check as root: expected exit 1 and the lockdown line"
out=$("$java" $quick -cp "$jar:$tests_jar" Tavex.srv.DiagnosisProbe 2>&1)
code=$?
echo "# DiagnosisProbe: hwGateKDiagnosis after ioOpen (as $(id -un), exit $code)"
echo "$out"
[ $code = 0 ] && echo "$out" | grep -qx 'ioOpen: -1' && echo "$out" | grep -qx 'reason: LOCKDOWN' &&
  echo "$out" | grep -qxF "message: $reason" && echo "$out" | grep -qx 'library sha256: [0-9a-f]\{64\}' ||
  fail "hwGateKDiagnosis: expected ioOpen -1, the reason LOCKDOWN in the tool's words, and the library's SHA-256"
dmesg | grep -m 1 'Lockdown: .*port' || fail "the kernel logged no lockdown refusal"

for test in "$@"; do
  echo "# $test"
  out=$("$test" --gtest_color=no --gtest_filter='KernelPortDevice.UnderLockdown*' 2>&1)
  code=$?
  echo "$out"
  [ $code = 0 ] && echo "$out" | grep -q '^\[       OK \] KernelPortDevice.UnderLockdown' ||
    fail "$test: the lockdown case did not pass"
done
[ $status = 0 ] && echo "PASS: lockdown named by hwgatek and hwGateKDiagnosis; ioOpen -1"
echo "($(basename "$0"): $(($(date +%s) - started)) s)"
exit $status
