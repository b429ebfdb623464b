#!/usr/bin/env bash
# The release, in one command: builds the three targets from this tree into
# fresh build trees under build/release/ (the x86_64 tree is told where the
# other two are, and fails unless the jar carries all three libraries), then
# checks the natives inside the jar before it is copied to
# dist/hwgatek-<version>.jar:
#   - each is there, and is byte for byte the file this run built (newer
#     than the run's start);
#   - each is of its format (ELF32 i386, ELF64 x86-64, PE32 i386) and exports
#     exactly the entry points of the table, with nothing else imported than
#     it may (the same checks as the test suites run);
# and prints each native's SHA-256. Then it builds, with dpkg-deb, the Debian
# packages libhwgatek-jni_<version>_i386.deb and _amd64.deb (the library in
# /usr/lib/<triplet>/jni) and libhwgatek-java_<version>_all.deb (the jar in
# /usr/share/java, the hwgatek command, its man page and examples), and writes the
# Maven POM dist/hwgatek-<version>.pom. Any failure stops it with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=$repo/build/release
jobs=${HWGATEK_JOBS:-2}
fail() { echo "release: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
touch "$out/started"
for preset in linux-i686 windows-i686 linux-x86_64; do
  echo "=== $preset ===" >&2
  target=hwGateK
  [ $preset = linux-x86_64 ] && target=hwgatek_jar
  cmake --preset $preset -B "$out/$preset" \
    -DHWGATEK_LINUX_I686_BUILD="$out/linux-i686" -DHWGATEK_WINDOWS_I686_BUILD="$out/windows-i686" \
    -DHWGATEK_REQUIRE_NATIVES=ON >"$out/$preset.log" 2>&1 &&
    cmake --build "$out/$preset" -j "$jobs" --target $target >>"$out/$preset.log" 2>&1 ||
    { tail -30 "$out/$preset.log" >&2; fail "building $preset failed (log: $out/$preset.log)"; }
done

# setting NAME TREE: one of the settings the configure step wrote for the tree
# shellcheck source=/dev/null
setting() { (. "$out/$2/build-settings.sh" && echo "${!1}"); }
version=$(setting HWGATEK_VERSION linux-x86_64)
[ -n "$version" ] || fail "no project version in the x86_64 tree"
jar=$out/linux-x86_64/java/hwgatek.jar
unpacked=$out/jar
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$jar") || fail "cannot unpack $jar"

# name in the jar | the file this run built | how to check its format
natives=(
  "linux-x86/libhwGateK.so|$out/linux-i686/src/libhwGateK.so|elf linux-i686"
  "linux-x86-64/libhwGateK.so|$out/linux-x86_64/src/libhwGateK.so|elf linux-x86_64"
  "windows-x86/hwGateK.dll|$out/windows-i686/hwGateK.dll|pe"
)
for row in "${natives[@]}"; do
  IFS='|' read -r name built check <<<"$row"
  shipped=$unpacked/$name
  [ -f "$shipped" ] || fail "the jar has no $name"
  [ -f "$built" ] && [ "$built" -nt "$out/started" ] || fail "$built was not built by this run"
  cmp -s "$shipped" "$built" || fail "$name in the jar differs from $built"
  case $check in
    elf*) bash tests/check_elf.sh "$shipped" "${check#elf }" \
            "$out/linux-x86_64/entry_points/elf_exports.txt" >&2 ;;
    pe) bash tests/windows/check_pe.sh "$(setting HWGATEK_OBJDUMP windows-i686)" "$shipped" \
          "$out/windows-i686/entry_points/pe_exports.txt" >&2 ;;
  esac || fail "$name is not what it must be (see above)"
done

mkdir -p dist
cp "$jar" "dist/hwgatek-$version.jar"
echo "dist/hwgatek-$version.jar"
(cd "$unpacked" && sha256sum "${natives[@]%%|*}")

# The Debian packages, staged under build/release/deb and built by dpkg-deb:
# libhwgatek-jni for i386 and amd64 (the library in the JNI folder that the
# JVM's default java.library.path lists) and libhwgatek-java (the jar, the
# hwgatek command and its man page). Their files are packaging/'s and this
# run's; dates come from the last commit, so a rebuild makes the same files.
deb=$out/deb
mkdir -p "$deb/shlibdeps/debian"
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$epoch
maintainer='hwGateK maintainers <maintainers@users.noreply.c-seed-f49d7fc8.example>'
printf 'Source: hwgatek\n\nPackage: libhwgatek-jni\nArchitecture: any\n' \
  >"$deb/shlibdeps/debian/control"

# stage PACKAGE ARCH: the tree with the package's documentation; prints its path
stage() {
  local root=$deb/$1_$2 doc=$deb/$1_$2/usr/share/doc/$1
  mkdir -p "$doc" "$root/DEBIAN"
  install -m 644 packaging/copyright "$doc/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$1" "$version" "$version" "$maintainer" "$(date -u -R -d "@$epoch")" |
    gzip -9n >"$doc/changelog.gz"
  echo "$root"
}
# build ROOT CONTROL: writes the control file and md5sums, builds into dist/
build() {
  local root=$1 control=$2 package arch
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  printf '%s\nInstalled-Size: %s\n' "$control" "$(du -sk --exclude=DEBIAN "$root" | cut -f1)" \
    >"$root/DEBIAN/control"
  find "$root" -exec touch -h -d "@$epoch" {} +
  find "$root" -type d -exec chmod 755 {} +
  package=$(sed -n 's/^Package: //p' "$root/DEBIAN/control")
  arch=$(sed -n 's/^Architecture: //p' "$root/DEBIAN/control")
  dpkg-deb --root-owner-group -Zxz --build "$root" "dist/${package}_${version}_$arch.deb" \
    >/dev/null || fail "dpkg-deb failed for $package ($arch)"
  echo "dist/${package}_${version}_$arch.deb"
}

for row in "i386|i386-linux-gnu|linux-i686" "amd64|x86_64-linux-gnu|linux-x86_64"; do
  IFS='|' read -r arch triplet preset <<<"$row"
  root=$(stage libhwgatek-jni "$arch")
  mkdir -p "$root/usr/lib/$triplet/jni"
  # Stripped of what the JVM does not need to load it, as Debian ships
  # libraries; still exactly the entry points of the table.
  install -m 644 "$out/$preset/src/libhwGateK.so" "$root/usr/lib/$triplet/jni/libhwGateK.so"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$root/usr/lib/$triplet/jni/libhwGateK.so"
  bash tests/check_elf.sh "$root/usr/lib/$triplet/jni/libhwGateK.so" "$preset" \
    "$out/linux-x86_64/entry_points/elf_exports.txt" >&2 ||
    fail "the stripped $arch library is not what it must be (see above)"
  depends=$(cd "$deb/shlibdeps" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O \
      "$root/usr/lib/$triplet/jni/libhwGateK.so" 2>>"$deb/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || fail "dpkg-shlibdeps found no dependency for the $arch library ($deb/shlibdeps.log)"
  build "$root" "Package: libhwgatek-jni
Version: $version
Architecture: $arch
Multi-Arch: same
Maintainer: $maintainer
Depends: $depends
Section: java
Priority: optional
Description: native port I/O library for hwGateK (JNI)
 libhwGateK gives Java programs byte reads and writes of x86 I/O ports
 through the port device, and readings of the Q7460 analog board. This
 package holds the native library for the class Tavex.srv.hwGateK of the
 package libhwgatek-java, in the folder the JVM looks in by default."
done

root=$(stage libhwgatek-java all)
mkdir -p "$root/usr/share/java" "$root/usr/bin" "$root/usr/share/man/man1"
install -m 644 "$jar" "$root/usr/share/java/hwgatek-$version.jar"
ln -s "hwgatek-$version.jar" "$root/usr/share/java/hwgatek.jar"
install -m 755 packaging/hwgatek "$root/usr/bin/hwgatek"
# Examples for running without root; installing them changes nothing.
mkdir -p "$root/usr/share/doc/libhwgatek-java/examples"
install -m 644 packaging/examples/* "$root/usr/share/doc/libhwgatek-java/examples/"
mkdir -p "$root/usr/share/lintian/overrides"
install -m 644 packaging/libhwgatek-java.lintian-overrides "$root/usr/share/lintian/overrides/libhwgatek-java"
sed "s/@VERSION@/$version/" packaging/hwgatek.1 | gzip -9n >"$root/usr/share/man/man1/hwgatek.1.gz"
build "$root" "Package: libhwgatek-java
Version: $version
Architecture: all
Maintainer: $maintainer
Depends: libhwgatek-jni (>= $version), default-jre-headless | java8-runtime-headless
Section: java
Priority: optional
Description: Java port I/O library hwGateK and the hwgatek command
 The class Tavex.srv.hwGateK reads and writes bytes of x86 I/O ports through
 the port device and reads the Q7460 analog board, with the native library
 of libhwgatek-jni. The command hwgatek runs its command-line tool: inb, outb
 and q7460, with a table, CSV or a timed log."

# Maven coordinates of the jar.
sed "s/@VERSION@/$version/" packaging/hwgatek.pom >"dist/hwgatek-$version.pom"
echo "dist/hwgatek-$version.pom"
