#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Inside the emulated PC: the class Tavex.srv.hwGateK through hwgatek.jar's
# command line, on each JVM given, against the kernel's real port device:
# a byte written to the serial port's scratch register 0x3FF by one JVM is
# read back by the next. Each JVM loads the library the jar carries for its
# own word size, extracted into root's cache (a tmpfs in the PC).
#   check_jar.sh JAR JAVA...
set -u
jar=$1
shift
status=0
byte=0x41
for java in "$@"; do
  byte=$(printf '0x%02X' $((byte + 0x11)))
  echo "== $java"
  "$java" -version 2>&1 | head -1
  if ! "$java" -jar "$jar" outb 0x3FF "$byte"; then
    echo "FAIL: outb 0x3FF $byte"
    status=1
    continue
  fi
  read=$("$java" -jar "$jar" inb 0x3FF)
  if [ "$read" = "$byte" ]; then
    echo "PASS: wrote $byte to 0x3FF, read back $read"
  else
    echo "FAIL: wrote $byte to 0x3FF, read back '$read'"
    status=1
  fi
  ls "$HOME"/.cache/hwgatek
done
# In the same boot: running without root, and check (on the first JVM).
sh "$(dirname "$0")/check_without_root.sh" "$jar" "$1" || status=1
exit $status
