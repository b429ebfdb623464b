#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Inside the emulated PC: the way to run without root, as the README gives
# it, followed with setpriv where a system would use a udev rule and a
# systemd unit. The port device is made read/write for a group (the udev
# rule's work), the lock's folder and file are given to that group (the
# work of hwgatek-lock.conf), and the user nobody runs the tool:
#   with that group and an ambient CAP_SYS_RAWIO    reads the scratch register
#   with the group, without the capability          the CAP_SYS_RAWIO diagnosis
#   with the capability, without the group          the permission diagnosis
# and check, as root, says port access is ready.
#   check_without_root.sh JAR JAVA
set -u
jar=$1
java=$2
status=0
started=$(date +%s)
# A JVM that starts sooner under software emulation: no optimising compiler.
quick="-XX:TieredStopAtLevel=1 -XX:+UseSerialGC"
fail() { echo "FAIL: $*"; status=1; }
group=990            # any group id; a system names it in the udev rule
byte=0x5C

# run WHO COMMAND...: the tool as root or as nobody (setpriv options in $who).
run() {
  who=$1
  shift
  if [ "$who" = root ]; then
    out=$("$java" $quick -jar "$jar" "$@" 2>&1)
  else
    # shellcheck disable=SC2086  # $who is setpriv's options, word by word
    out=$(setpriv --reuid=65534 --regid=65534 $who env HOME=/nonexistent "$java" $quick -jar "$jar" "$@" 2>&1)
  fi
  code=$?
  echo "# hwgatek $* (${who}, exit $code)"
  echo "$out"
}

"$java" $quick -jar "$jar" outb 0x3FF $byte || fail "outb 0x3FF $byte as root"
chgrp $group /dev/port && chmod 0660 /dev/port || fail "cannot give /dev/port to group $group"
# Root's outb made the lock's folder and file, for root alone.
chgrp $group /run/hwgatek /run/hwgatek/lock && chmod 0750 /run/hwgatek && chmod 0660 /run/hwgatek/lock ||
  fail "cannot give the lock to group $group"
ls -ln /dev/port /run/hwgatek/lock

capability="--inh-caps=+sys_rawio --ambient-caps=+sys_rawio"
refused="hwgatek: cannot open port access (-1): the port device /dev/port is present but this process may not open it:"

run "--groups=$group $capability" inb 0x3FF
[ $code = 0 ] && [ "$out" = $byte ] || fail "nobody with the group and CAP_SYS_RAWIO: expected $byte"
run "--groups=$group" inb 0x3FF
[ $code = 1 ] && [ "$out" = "$refused it needs CAP_SYS_RAWIO, which this process lacks" ] ||
  fail "nobody with the group, without CAP_SYS_RAWIO: expected the capability diagnosis"
run "--clear-groups $capability" inb 0x3FF
[ $code = 1 ] &&
  [ "$out" = "$refused it needs root, or CAP_SYS_RAWIO and permission to read and write it" ] ||
  fail "nobody with CAP_SYS_RAWIO, without the group: expected the permission diagnosis"

chgrp 0 /dev/port && chmod 0600 /dev/port
run root check
[ $code = 0 ] && echo "$out" | grep -q '^port access: ready' || fail "check as root: expected ready"
echo "$out" | tail -n 1 | grep -q '^lock: /run/hwgatek/lock: free' || fail "check as root: expected the lock free"
echo "$out" | grep -q '^library sha256: [0-9a-f]\{64\}$' || fail "check as root: no library SHA-256"

[ $status = 0 ] && echo "PASS: without root, as the README gives it; check ready"
echo "($(basename "$0"): $(($(date +%s) - started)) s)"
exit $status
