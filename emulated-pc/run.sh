#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs one command inside an emulated PC: qemu-system-x86_64 booting Debian's
# own kernel, whose /dev/port is the kernel's real driver in front of QEMU's
# device models, and which runs 32-bit programs whether or not this host
# can. The PC sees this host's whole root read-only (with tmpfs on /tmp,
# /root, /run and /dev/shm) and each --share folder read-write at its own
# path; nothing it does reaches this host's ports or devices.
#
#   run.sh [--share DIR]... [--group NAME] [--timeout SECONDS] [--append ARGS]
#          -- COMMAND [ARG]...
#
# --append adds kernel arguments (e.g. lockdown=integrity) to the boot.
#
# The command runs as root in the caller's working directory, with PATH,
# LANG, CI and every HWGATEK_* variable of the caller. Its output is printed
# and its exit status is run.sh's. When no emulated PC can be had here (no
# QEMU, no kernel package), prints "SKIPPED <group>: <reason>" and exits 77,
# CTest's skip code for these tests.
# Environment: HWGATEK_EMULATED_PC=off skips every such test;
# HWGATEK_EMULATED_PC_ACCEL=kvm uses KVM instead of software
# emulation (TCG); HWGATEK_EMULATED_PC_CACHE moves the cache (default
# build/emulated-pc of this repository).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${HWGATEK_EMULATED_PC_CACHE:-$here/../build/emulated-pc}
shares=() group="emulated PC" timeout=1500 append=""
while [ $# -gt 0 ]; do
  case $1 in
    --share) shares+=("$(cd "$2" && pwd)"); shift 2 ;;
    --group) group=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --append) append+=" $2"; shift 2 ;;
    --) shift; break ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: run.sh [--share DIR]... [--group NAME] [--timeout S] -- COMMAND..." >&2; exit 2; }

skip() { echo "SKIPPED $group: $*"; exit 77; }
[ "${HWGATEK_EMULATED_PC:-on}" != off ] || skip "HWGATEK_EMULATED_PC=off"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
[ -x /bin/busybox ] && file -L /bin/busybox | grep -q 'statically linked' ||
  skip "no static busybox (package busybox-static) for the emulated PC's initramfs"

# Kernel and initramfs, prepared once per cache; concurrent runs wait.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
kernel=$("$here/kernel.sh" "$cache") || skip "Debian's kernel package could not be fetched"
initramfs=$cache/initramfs-$(basename "$kernel").cpio.gz
stamp=$(cat "$here/init" /bin/busybox "$kernel"/modules/*.ko | sha256sum | cut -c1-16)
if [ "$(cat "$initramfs.stamp" 2>/dev/null)" != "$stamp" ]; then
  tree=$(mktemp -d)
  mkdir -p "$tree/bin" "$tree/modules"
  cp /bin/busybox "$tree/bin/busybox"
  cp "$here/init" "$tree/init"
  cp "$kernel"/modules/*.ko "$tree/modules/"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$initramfs.part"
  rm -rf "$tree"
  mv "$initramfs.part" "$initramfs"
  echo "$stamp" >"$initramfs.stamp"
fi
flock -u 9
echo "emulated PC: $(cat "$kernel/package") $(cat "$kernel/version")"

# The job: its script, the folders to share, and where its status comes back.
job=$(mktemp -d "${TMPDIR:-/tmp}/hwgatek-pc.XXXXXX")
trap 'rm -rf "$job"' EXIT
# This repository, read-only, over its place in the host's root: it may lie
# under /tmp or /root, which the PC covers with its own tmpfs.
repo=$(cd "$here/.." && pwd)
{
  echo "ro $repo"
  for dir in "${shares[@]}"; do echo "rw $dir"; done
} >"$job/shares"
{
  echo "cd $(printf '%q' "$PWD") || exit 125"
  echo "export HOME=/root PATH=$(printf '%q' "$PATH") LANG=$(printf '%q' "${LANG:-C.UTF-8}")"
  [ -n "${CI:-}" ] && echo "export CI=$(printf '%q' "$CI")"
  while IFS='=' read -r name _; do
    [[ $name == HWGATEK_* ]] && echo "export $name=$(printf '%q' "${!name}")"
  done < <(env)
  # Through a pipe, not the console's terminal: no colour codes.
  echo "set -o pipefail"
  printf '%q ' "$@"
  echo "2>&1 | cat"
} >"$job/job.sh"

qemu=(qemu-system-x86_64 -nodefaults -no-user-config -display none -no-reboot
  -m 4096 -smp 2 -serial stdio -monitor none
  -kernel "$kernel/vmlinuz" -initrd "$initramfs"
  -append "console=ttyS0 loglevel=1 panic=-1 hwgatek.emulated_pc=1$append"
  -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"
  -virtfs "local,path=$job,mount_tag=job,security_model=none")
qemu+=(-virtfs "local,path=$repo,mount_tag=share0,security_model=none,readonly=on,multidevs=remap")
for i in "${!shares[@]}"; do
  qemu+=(-virtfs "local,path=${shares[$i]},mount_tag=share$((i + 1)),security_model=none,multidevs=remap")
done
# Software emulation by default: it runs everywhere, and KVM inside a
# virtual machine (nested) was seen to hang before the firmware printed.
if [ "${HWGATEK_EMULATED_PC_ACCEL:-tcg}" = kvm ]; then
  qemu+=(-accel kvm -cpu host)
else
  # One host thread runs both virtual CPUs in turn. With a thread per
  # virtual CPU (thread=multi) this QEMU was seen to wedge the whole PC:
  # one virtual CPU spinning, the other halted, no timer firing; the
  # 32-bit JVM's start hit it about once in ten (`java -version` in a
  # loop: stuck at the 10th of 60, and within the first 15), and its
  # compiled code crashed in two test classes. thread=single: 80 of 80.
  qemu+=(-accel tcg,thread=single -cpu "${HWGATEK_EMULATED_PC_CPU:-qemu64}")
fi

# Print only what follows the job's marker, without the console's CRs.
started=$SECONDS
timeout --kill-after=10 "$timeout" "${qemu[@]}" </dev/null 2>&1 | {
  marker_seen=0
  while IFS= read -r line; do
    line=${line//$'\r'/}
    if [ $marker_seen = 1 ]; then
      [[ $line =~ ^\[\ *[0-9.]+\]\ reboot:\ Power\ down$ ]] || printf '%s\n' "$line"
    elif [ "$line" = "@@hwgatek-emulated-pc-job@@" ]; then
      marker_seen=1
    fi
  done
} || true
if [ ! -f "$job/status" ]; then
  echo "emulated PC: the job did not finish (after $((SECONDS - started)) s)" >&2
  exit 1
fi
status=$(cat "$job/status")
echo "emulated PC: exit status $status after $((SECONDS - started)) s"
exit "$status"
