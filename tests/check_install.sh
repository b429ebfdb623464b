#!/usr/bin/env bash
# Checks what `cmake --install` of the build trees lays out under a prefix of
# its own (a temporary folder, never this system's): exactly these files,
#   lib/<triplet>/jni/libhwGateK.so   for each Linux platform of
#                                     cmake/platforms.txt whose tree exists,
#                                     stripped (no symbol table)
#   share/java/hwgatek-<version>.jar and the link hwgatek.jar to it
#   bin/hwgatek                       runs that prefix's jar, naming itself
#   share/man/man1/hwgatek.1.gz
#   share/doc/libhwgatek-jni/, share/doc/libhwgatek-java/ (copyright,
#   changelog, examples)
# The trees: HWGATEK_TREES/<preset> (by default build/<preset>); the jar's
# tree is linux-x86_64. Exit status 0 or 1.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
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
  share/doc/libhwgatek-java/examples/hwgatek-logger.service
  share/doc/libhwgatek-java/examples/hwgatek-serve.service
  share/doc/libhwgatek-java/examples/prometheus-hwgatek.yml
  share/doc/libhwgatek-jni/changelog.gz share/doc/libhwgatek-jni/copyright
  "share/java/hwgatek-$version.jar" "share/java/hwgatek.jar -> hwgatek-$version.jar"
  share/man/man1/hwgatek.1.gz)
libraries=()
# The Linux platforms of the table: preset, library file, triplet.
while read -r preset library triplet; do
  [ -d "$trees/$preset" ] || { echo "no tree for $preset: $trees/$preset"; continue; }
  cmake --install "$trees/$preset" --prefix "$prefix" >/dev/null || fail "cmake --install $trees/$preset"
  expected+=("lib/$triplet/jni/$library")
  libraries+=("$prefix/lib/$triplet/jni/$library")
done <<<"$(awk '!/^#/ && NF && $6 != "-" { print $1, $3, $6 }' cmake/platforms.txt)"

got=$(cd "$prefix" && find . ! -type d -printf '%P%l\n' | sed 's/\(hwgatek\.jar\)\(hwgatek-.*\)/\1 -> \2/' | LC_ALL=C sort)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$got" = "$want" ] || { fail "installed files differ from the expected list:"; diff <(echo "$want") <(echo "$got"); }

for library in "${libraries[@]}"; do
  if readelf -S "$library" 2>/dev/null | grep -q '\.symtab'; then fail "$library keeps its symbol table"; fi
done
launcher=$prefix/bin/hwgatek
grep -q "$prefix/share/java/hwgatek.jar" "$launcher" || fail "bin/hwgatek does not run $prefix/share/java/hwgatek.jar"
usage=$("$launcher" 2>&1 | head -1)
[ "${usage#usage: hwgatek }" != "$usage" ] || fail "bin/hwgatek's usage line is '$usage', not 'usage: hwgatek ...'"
[ $status = 0 ] && echo "ok: ${#expected[@]} files under the prefix"
exit $status
