#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what `cmake --install` of the build trees lays out under a prefix of
# its own (a temporary folder, never this system's): exactly these files,
#   lib/<triplet>/jni/libhwGateK.so   for each packaged platform whose tree
#                                     exists, stripped (no symbol table)
#   share/java/hwgatek-<version>.jar and the link hwgatek.jar to it
#   bin/hwgatek                       runs that prefix's jar, naming itself,
#                                     with that prefix's library of the
#                                     JVM's width (check_launcher.sh),
#                                     on the 64-bit and the 32-bit JVM and
#                                     on Java 25, under the simulator
#   share/man/man1/hwgatek.1.gz
#   share/doc/libhwgatek-jni/, share/doc/libhwgatek-java/ (copyright,
#   changelog, examples)
#   check_install.sh PRESET:FOLDER:LIBRARY:DEBIAN:TRIPLET...
# one argument per packaged platform of the table, as CMake gives them
# (cmake/Platforms.cmake).
# The trees: HWGATEK_TREES/<preset> (by default build/<preset>); the jar's
# tree is linux-x86_64. Exit status 0 or 1; 77 when all that ran passed and
# a JVM was missing, or this host runs no 32-bit programs (a SKIPPED line
# says which; the 32-bit launcher is then checked in the emulated PC by the
# package check).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
[ $# -gt 0 ] || { echo "usage: check_install.sh PRESET:FOLDER:LIBRARY:DEBIAN:TRIPLET..." >&2; exit 2; }
trees=$(realpath -m "${HWGATEK_TREES:-build}")
jar_tree=$trees/linux-x86_64
# shellcheck source=/dev/null  # made by the tree's configure step
. "$jar_tree/build-settings.sh" || exit 1
version=$HWGATEK_VERSION
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

expected=(bin/hwgatek
  share/doc/libhwgatek-java/changelog.gz share/doc/libhwgatek-java/copyright
  share/doc/libhwgatek-java/examples/60-hwgatek-port.rules
  share/doc/libhwgatek-java/examples/hwgatek-lock.conf
  share/doc/libhwgatek-java/examples/hwgatek-logger.service
  share/doc/libhwgatek-java/examples/hwgatek-serve.service
  share/doc/libhwgatek-java/examples/prometheus-hwgatek.yml
  share/doc/libhwgatek-jni/changelog.gz share/doc/libhwgatek-jni/copyright
  "share/java/hwgatek-$version.jar" "share/java/hwgatek.jar -> hwgatek-$version.jar"
  share/man/man1/hwgatek.1.gz)
libraries=()
# The packaged platforms: each one's library, triplet and folder, and the
# simulator's shim of its tree.
declare -A triplets folders
shims=()
for row in "$@"; do
  IFS=: read -r preset folder library _ triplet <<<"$row"
  triplets[$preset]=$triplet
  folders[$preset]=$folder
  shims+=("$triplet=$trees/$preset/sim/libhwgatek_sim.so")
  [ -d "$trees/$preset" ] || { echo "no tree for $preset: $trees/$preset"; continue; }
  cmake --install "$trees/$preset" --prefix "$prefix" >/dev/null || fail "cmake --install $trees/$preset"
  expected+=("lib/$triplet/jni/$library")
  libraries+=("$prefix/lib/$triplet/jni/$library")
done

got=$(cd "$prefix" && find . ! -type d -printf '%P%l\n' | sed 's/\(hwgatek\.jar\)\(hwgatek-.*\)/\1 -> \2/' | LC_ALL=C sort)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$got" = "$want" ] || { fail "installed files differ from the expected list:"; diff <(echo "$want") <(echo "$got"); }

for library in "${libraries[@]}"; do
  if readelf -S "$library" 2>/dev/null | grep -q '\.symtab'; then fail "$library keeps its symbol table"; fi
done
launcher=$prefix/bin/hwgatek
usage=$("$launcher" 2>&1 | head -1)
[ "${usage#usage: hwgatek }" != "$usage" ] || fail "bin/hwgatek's usage line is '$usage', not 'usage: hwgatek ...'"

# The launcher on each JVM: the prefix's library of its width.
skipped=0
simguard=$jar_tree/sim/guard/hwgatek_simguard.jar
# launcher NAME JAVA PRESET
launcher() {
  bash tests/packaging/check_launcher.sh "$1" "$prefix" "$2" "${triplets[$3]}" "${folders[$3]}" "$simguard" \
    "${shims[@]}"
  case $? in
    0) ;;
    77) skipped=1 ;;
    *) status=1 ;;
  esac
}
launcher launcher.jvm64 "$HWGATEK_JAVA" linux-x86_64
launcher launcher.jvm25 "$HWGATEK_JAVA25" linux-x86_64
if why=$(scripts/runs-i386.sh); then
  launcher launcher.jvm32 "$HWGATEK_JAVA32" linux-i686
else
  echo "SKIPPED launcher.jvm32: ${why#emulated: }"
  skipped=1
fi
[ $status = 0 ] && echo "ok: ${#expected[@]} files under the prefix"
[ $status = 0 ] && [ $skipped = 1 ] && exit 77
exit $status
