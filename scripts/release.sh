#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The release, in one command: builds each platform of cmake/platforms.txt
# from this tree into a fresh build tree under build/release/ (the tree that
# builds the jar, linux-x86_64, last: it is told where the others are, and
# fails unless the jar carries every platform's library), then checks the
# natives inside the jar before it is copied to dist/hwgatek-<version>.jar:
#   - each is there, and is byte for byte the file this run built to ship
#     (the table's shipped column: the Linux libraries stripped, the very
#     files the packages install), newer than the run's start;
#   - each is of its platform's format and machine and exports exactly the
#     entry points of the table, with nothing else imported than it may (the
#     same checks as the test suites run);
#   - each is built again into a second tree, from scratch, to the same
#     bytes: one commit makes one set of natives;
# and prints each native's SHA-256. Then CPack makes the Debian packages from
# the Linux trees' install rules (cmake/Install.cmake, cmake/Packages.cmake):
# libhwgatek-jni_<version>_<arch>.deb for each Linux platform (the library in
# /usr/lib/<triplet>/jni) and libhwgatek-java_<version>_all.deb (the jar in
# /usr/share/java, the hwgatek command, its man page and examples); the
# packaged libraries are checked again, and are the jar's very files. Last, the
# Maven POM dist/hwgatek-<version>.pom, and the licence in each jar and the POM.
# Any failure stops it with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=$repo/build/release
jobs=${HWGATEK_JOBS:-2}
jar_preset=linux-x86_64
fail() { echo "release: $*" >&2; exit 1; }

# The platforms: preset folder library built debian triplet format machine
# shipped.
mapfile -t platforms < <(grep -v '^#' cmake/platforms.txt | grep .)
presets=()
tree_settings=()
# What each tree builds: the library, or all that its install rules take
# (the packaged trees; the jar's tree builds the jar for them).
declare -A targets
for row in "${platforms[@]}"; do
  read -r preset _ _ _ debian _ <<<"$row"
  [ "$preset" = $jar_preset ] || presets+=("$preset")
  targets[$preset]=hwGateK
  [ "$debian" = - ] || targets[$preset]=hwgatek_installed
  name=${preset^^}
  tree_settings+=("-DHWGATEK_${name//-/_}_BUILD=$out/$preset")
done
presets+=($jar_preset)
targets[$jar_preset]="hwgatek_installed hwgatek_ide_jars"

# Dates in the packages' files come from the last commit, so that a rebuild
# makes the same files.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

rm -rf "$out"
mkdir -p "$out"
touch "$out/started"
# build TREE PRESET TARGET...: configures TREE from PRESET and builds TARGETs
build() {
  local tree=$1 preset=$2 log=$1.log
  shift 2
  echo "=== $preset ($tree) ===" >&2
  mkdir -p "${tree%/*}"
  cmake --preset "$preset" -B "$tree" "${tree_settings[@]}" -DHWGATEK_REQUIRE_NATIVES=ON >"$log" 2>&1 &&
    cmake --build "$tree" -j "$jobs" --target "$@" >>"$log" 2>&1 ||
    { tail -30 "$log" >&2; fail "building $preset failed (log: $log)"; }
}
for preset in "${presets[@]}"; do
  # shellcheck disable=SC2086  # the targets, one word each
  build "$out/$preset" "$preset" ${targets[$preset]}
done

# setting NAME TREE: one of the settings the configure step wrote for the tree
# shellcheck source=/dev/null
setting() { (. "$out/$2/build-settings.sh" && echo "${!1}"); }
version=$(setting HWGATEK_VERSION $jar_preset)
[ -n "$version" ] || fail "no project version in the $jar_preset tree"
jar=$out/$jar_preset/java/hwgatek.jar
unpacked=$out/jar
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$jar") || fail "cannot unpack $jar"

# check_native FILE PRESET FORMAT: the platform's format, machine and exports
check_native() {
  case $3 in
    ELF*) bash tests/check_elf.sh "$1" "$2" "$out/$jar_preset/entry_points/elf_exports.txt" >&2 ;;
    PE*) bash tests/windows/check_pe.sh "$(setting HWGATEK_OBJDUMP "$2")" "$1" \
           "$out/$2/entry_points/pe_exports.txt" >&2 ;;
  esac
}
names=()
for row in "${platforms[@]}"; do
  read -r preset folder library _ _ _ format _ built <<<"$row"
  name=$folder/$library
  names+=("$name")
  shipped=$unpacked/$name
  built=$out/$preset/$built
  [ -f "$shipped" ] || fail "the jar has no $name"
  [ -f "$built" ] && [ "$built" -nt "$out/started" ] || fail "$built was not built by this run"
  cmp -s "$shipped" "$built" || fail "$name in the jar differs from $built"
  check_native "$shipped" "$preset" "$format" || fail "$name is not what it must be (see above)"
done

# Each native once more, in a tree of its own from scratch: the same bytes.
for row in "${platforms[@]}"; do
  read -r preset folder library _ _ _ _ _ built <<<"$row"
  build "$out/again/$preset" "$preset" hwgatek_shipped
  cmp -s "$out/$preset/$built" "$out/again/$preset/$built" ||
    fail "$folder/$library differs between two builds of one commit ($out/$preset/$built, $out/again/$preset/$built)"
done
echo "each native built twice to the same bytes" >&2

mkdir -p dist
cp "$jar" "dist/hwgatek-$version.jar"
echo "dist/hwgatek-$version.jar"
(cd "$unpacked" && sha256sum "${names[@]}")

# The sources and the API documentation beside the jar, for IDEs: a source
# file for each top-level class of the jar, and the page of the class.
for kind in sources javadoc; do
  cp "$out/$jar_preset/java/hwgatek-$kind.jar" "dist/hwgatek-$version-$kind.jar"
done
sources=$(unzip -Z1 "dist/hwgatek-$version-sources.jar")
for class in $(unzip -Z1 "$jar" 'Tavex/srv/*.class' | grep -v '\$'); do
  grep -qx "${class%.class}.java" <<<"$sources" || fail "the sources jar has no ${class%.class}.java"
done
pages=$(unzip -Z1 "dist/hwgatek-$version-javadoc.jar")
for page in index.html Tavex/srv/hwGateK.html; do
  grep -qx "$page" <<<"$pages" || fail "the javadoc jar has no $page"
done
echo "dist/hwgatek-$version-sources.jar"
echo "dist/hwgatek-$version-javadoc.jar"

# The Debian packages, by CPack from each Linux tree's install components;
# the packaged library is checked as it ships.
for row in "${platforms[@]}"; do
  read -r preset folder library _ debian triplet format _ <<<"$row"
  [ "$debian" != - ] || continue
  cpack --config "$out/$preset/CPackConfig.cmake" -B "$out/deb/$preset" >"$out/deb-$preset.log" 2>&1 ||
    { tail -30 "$out/deb-$preset.log" >&2; fail "cpack failed for $preset (log: $out/deb-$preset.log)"; }
  deb=$out/deb/$preset/libhwgatek-jni_${version}_$debian.deb
  dpkg-deb -x "$deb" "$out/deb/$preset/root" || fail "cannot unpack $deb"
  check_native "$out/deb/$preset/root/usr/lib/$triplet/jni/$library" "$preset" "$format" ||
    fail "the packaged $debian library is not what it must be (see above)"
  cmp -s "$out/deb/$preset/root/usr/lib/$triplet/jni/$library" "$unpacked/$folder/$library" ||
    fail "the packaged $debian library differs from the jar's $folder/$library"
  for deb in "$out/deb/$preset"/*.deb; do
    cp "$deb" dist/
    echo "dist/${deb##*/}"
  done
done

# Maven coordinates of the jar.
pom=dist/hwgatek-$version.pom
sed "s/@VERSION@/$version/" packaging/hwgatek.pom >"$pom"
echo "$pom"

# The licence in all that is handed out: in each jar META-INF/LICENSE, the
# Apache License 2.0 as Debian ships it; in the POM its name and URL (the
# packages' copyright files: tests/check_debs.sh). Every miss is named.
apache=/usr/share/common-licenses/Apache-2.0
missing=()
for kind in "" -sources -javadoc; do
  file=dist/hwgatek-$version$kind.jar
  unzip -p "$file" META-INF/LICENSE 2>/dev/null | cmp -s - "$apache" ||
    missing+=("$file has no META-INF/LICENSE with the text of $apache")
done
tr -d ' \n' <"$pom" | grep -q '<licenses><license><name>Apache-2.0</name><url>https://www.apache.org/licenses/LICENSE-2.0.txt</url>' ||
  missing+=("$pom names no licence Apache-2.0 with its URL in <licenses>")
[ ${#missing[@]} = 0 ] || { printf 'release: %s\n' "${missing[@]}" >&2; fail "the licence is missing (see above)"; }
echo "the licence in each jar and the POM" >&2
