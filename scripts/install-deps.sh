#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what building and testing hwGateK needs on Debian 12, as root.
# Idempotent: when everything is there it asks no package server and prints
# nothing.
#   scripts/install-deps.sh        everything: all targets, tests, release
#   scripts/install-deps.sh demo   only what the demo builds with (the x86_64
#                                  tree without tests): compiler, CMake,
#                                  Ninja, the JDK
set -euo pipefail

demo_packages=(
  cmake ninja-build g++
  openjdk-17-jdk-headless            # jni.h, javac, the 64-bit JVM
)
packages=(
  "${demo_packages[@]}" binutils file
  gcc-multilib g++-multilib          # the Linux i686 target
  libgtest-dev googletest            # GoogleTest, built from source per target
  libbenchmark-dev                   # Google Benchmark (scripts/bench.sh)
  openjdk-17-jre-headless:i386       # the 32-bit JVM
  junit5                             # JUnit 5 console launcher
  g++-mingw-w64-i686                 # the Windows i686 target
  wine wine32                        # runs the Windows tests
  clang-14 libclang-rt-14-dev        # libFuzzer and the sanitizer runtimes
  valgrind                           # memcheck run of the library tests
  dpkg-dev lintian                   # the release's Debian packages and their check
)
# The emulated PC (emulated-pc/): QEMU's PC without its GUI, and a static
# busybox for the initramfs. Debian's kernel is fetched per build tree, not
# installed.
lean_packages=(qemu-system-x86 busybox-static cpio)
# A real Prometheus that scrapes hwgatek serve in a test of its own (its
# recommended node exporter is not needed). The package's own service, where
# an init system starts it, is left alone: the test runs its own.
lean_packages+=(prometheus)

case ${1:-} in
  demo) packages=("${demo_packages[@]}") lean_packages=() ;;
  '') ;;
  *) echo "usage: scripts/install-deps.sh [demo]" >&2; exit 2 ;;
esac

missing_of() {  # prints those of the packages named that are not installed
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qx 'install ok installed' ||
      echo "$package"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_lean < <(missing_of "${lean_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]} ${missing_lean[*]}"
# The 32-bit packages (the full set only) need the i386 architecture.
if [ -z "${1:-}" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing_lean[@]}" >/dev/null
fi
