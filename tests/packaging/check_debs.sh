#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the Debian packages that the release put into dist/, without
# installing them into this system:
#   check_debs.sh PRESET:FOLDER:LIBRARY:DEBIAN:TRIPLET...
# one argument per packaged platform of the table, as CMake gives them
# (cmake/Platforms.cmake):
#   lintian     no errors, no warnings (the overrides shipped in the packages
#               say why each is accepted);
#   contents    each package's file list (dpkg-deb -c) is exactly the one below,
#               and its control file names the package, version,
#               architecture, Multi-Arch and dependencies it must;
#   licence     each package's copyright file puts all files under the Apache
#               License 2.0 and points to Debian's copy of its text; the
#               packaged jar carries that text as META-INF/LICENSE;
#   jvm64/jvm32 unpacked into a throwaway root (dpkg -x), the packaged jar on a
#               JVM of that word size, with the simulator's shim of that size,
#               loads the packaged library from the root's jni folder through
#               java.library.path: that copy is the one mapped, and no cache
#               folder is made (nothing was extracted);
#   launcher    /usr/bin/hwgatek of the unpacked tree, run from there as it
#               is, answers --help (naming itself hwgatek), and on the 64-bit
#               Java 17 and on Java 25 (jvm32: on the 32-bit Java 17) runs
#               `check` and --version with the root's library of the JVM's
#               width, the one whose SHA-256 --version gives, and no line on
#               standard error (check_launcher.sh).
# The simulator's shims and the guard agent come from the build trees
# (HWGATEK_X86_64_BUILD, HWGATEK_I686_BUILD; by default build/linux-x86_64 and
# build/linux-i686), and so do the JVMs (the x86_64 tree's build-settings.sh
# names them).
# jvm32 runs here where this host runs 32-bit programs (scripts/runs-i386.sh),
# elsewhere in the emulated PC (emulated-pc/run.sh); where neither can, it
# prints "SKIPPED jvm32: <reason>". HWGATEK_DEBS_ONLY=GROUP runs one group.
# Exit status: 0 all passed, 1 a check failed, 77 all that ran passed and a
# group was skipped.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
here=tests/packaging
build64=$(realpath -m "${HWGATEK_X86_64_BUILD:-build/linux-x86_64}")
build32=$(realpath -m "${HWGATEK_I686_BUILD:-build/linux-i686}")
# shellcheck source=/dev/null  # made by the tree's configure step
. "$build64/build-settings.sh" || exit 1
version=$HWGATEK_VERSION
jdk64=$HWGATEK_JDK
java32=$HWGATEK_JAVA32
java25=$HWGATEK_JAVA25
only=${HWGATEK_DEBS_ONLY:-}
want() { [ -z "$only" ] || [ "$only" = "$1" ]; }
simguard=$build64/sim/guard/hwgatek_simguard.jar
jni=dist/libhwgatek-jni_${version}
java_deb=dist/libhwgatek-java_${version}_all.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
skipped=0
fail() { echo "FAIL $1: $2"; status=1; }
ok() { echo "ok $1"; }

# The packaged platforms: Debian architecture, triplet, and the preset whose
# tree has its simulator shim; each preset's triplet and folder.
[ $# -gt 0 ] || { echo "usage: check_debs.sh PRESET:FOLDER:LIBRARY:DEBIAN:TRIPLET..." >&2; exit 2; }
platform_rows=("$@")
packaged=()
declare -A triplets folders
for row in "${platform_rows[@]}"; do
  IFS=: read -r preset folder _ arch triplet <<<"$row"
  packaged+=("$arch $triplet $preset")
  triplets[$preset]=$triplet
  folders[$preset]=$folder
done

# lintian: no error or warning; the overrides shipped in the packages are
# the accepted ones, and say why.
group=lintian
if want $group; then
  debs=("$java_deb")
  for platform in "${packaged[@]}"; do debs+=("${jni}_${platform%% *}.deb"); done
  out=$(lintian --fail-on error,warning "${debs[@]}" 2>&1)
  lintian_status=$?
  out=$(grep -v '^running with root privileges' <<<"$out")
  if [ $lintian_status != 0 ] || [ -n "$out" ]; then
    fail $group "lintian (status $lintian_status) reports:"; echo "$out"
  else
    ok $group
  fi
fi

# contents: mode, owner and path (with a link's target) of every entry, in
# path order (the order inside the archive is the packer's).
listing() { dpkg-deb -c "$1" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort -k3; }
# shellcheck disable=SC2317  # called through $expected below
expect_jni() {
  sort -k3 <<LIST
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/$1/
drwxr-xr-x root/root ./usr/lib/$1/jni/
-rw-r--r-- root/root ./usr/lib/$1/jni/libhwGateK.so
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/libhwgatek-jni/
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-jni/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-jni/copyright
LIST
}
# shellcheck disable=SC2317  # called through $expected below
expect_java() {
  sort -k3 <<LIST
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/hwgatek
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/libhwgatek-java/
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/copyright
drwxr-xr-x root/root ./usr/share/doc/libhwgatek-java/examples/
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/examples/60-hwgatek-port.rules
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/examples/hwgatek-lock.conf
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/examples/hwgatek-logger.service
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/examples/hwgatek-serve.service
-rw-r--r-- root/root ./usr/share/doc/libhwgatek-java/examples/prometheus-hwgatek.yml
drwxr-xr-x root/root ./usr/share/java/
-rw-r--r-- root/root ./usr/share/java/hwgatek-$version.jar
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/libhwgatek-java
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/hwgatek.1.gz
lrwxrwxrwx root/root ./usr/share/java/hwgatek.jar -> hwgatek-$version.jar
LIST
}
# control FILE ARCH: the fields that make the package what it is
control() {
  local field
  for field in Package Version Architecture Multi-Arch Depends; do
    echo "$field: $(dpkg-deb -f "$1" "$field")"
  done
}
# shellcheck disable=SC2317  # called through $expected below
expect_jni_control() {
  printf 'Package: libhwgatek-jni\nVersion: %s\nArchitecture: %s\nMulti-Arch: same\nDepends: libc6 (>= 2.17)\n' \
    "$version" "$1"
}
# shellcheck disable=SC2317  # called through $expected below
expect_java_control() {
  # no Multi-Arch field: dpkg-deb -f reports its default, no
  printf 'Package: libhwgatek-java\nVersion: %s\nArchitecture: all\nMulti-Arch: no\nDepends: %s\n' \
    "$version" "libhwgatek-jni (>= $version), default-jre-headless | java8-runtime-headless"
}
group=contents
before=$status
rows=()
for platform in "${packaged[@]}"; do
  read -r arch triplet _ <<<"$platform"
  rows+=("${jni}_$arch.deb|expect_jni $triplet|expect_jni_control $arch")
done
rows+=("$java_deb|expect_java|expect_java_control")
want $group &&
for row in "${rows[@]}"; do
  IFS='|' read -r deb expected expected_control <<<"$row"
  if [ ! -f "$deb" ]; then
    fail $group "no $deb (run cmake --workflow --preset release)"
  elif ! diff <($expected) <(listing "$deb") >"$work/diff"; then
    fail $group "$deb holds other files than expected (< expected, > found):"
    cat "$work/diff"
  elif ! diff <($expected_control) <(control "$deb") >"$work/diff"; then
    fail $group "$deb has other control fields than expected (< expected, > found):"
    cat "$work/diff"
  fi
done
want $group && [ $status = "$before" ] && ok $group

# licence: the copyright file (machine-readable: paragraphs apart by blank
# lines) has Files: * under License: Apache-2.0, and the stand-alone License
# paragraph of that name points to the text every Debian system holds.
apache=/usr/share/common-licenses/Apache-2.0
# paragraph CONDITION: whether a paragraph of the copyright file on stdin
# meets the awk CONDITION
paragraph() { awk -v apache=$apache 'BEGIN { RS = "" } '"$1"' { found = 1 } END { exit !found }'; }
group=licence
before=$status
want $group &&
for deb in "${rows[@]%%|*}"; do
  [ -f "$deb" ] || { fail $group "no $deb (run cmake --workflow --preset release)"; continue; }
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$package/copyright" >"$work/copyright" 2>/dev/null ||
    { fail $group "$deb has no /usr/share/doc/$package/copyright"; continue; }
  paragraph '/(^|\n)Files: \*(\n|$)/ && /\nLicense: Apache-2\.0(\n|$)/' <"$work/copyright" ||
    fail $group "the copyright file of $deb does not put Files: * under License: Apache-2.0"
  # shellcheck disable=SC2016  # $0 is awk's
  paragraph '/^License: Apache-2\.0\n/ && index($0, apache)' <"$work/copyright" ||
    fail $group "the copyright file of $deb has no License: Apache-2.0 paragraph pointing to $apache"
done
if want $group && [ -f "$java_deb" ]; then
  if ! { dpkg-deb --fsys-tarfile "$java_deb" | tar -xOf - "./usr/share/java/hwgatek-$version.jar" >"$work/packaged.jar" &&
      unzip -p "$work/packaged.jar" META-INF/LICENSE 2>/dev/null | cmp -s - "$apache"; }; then
    fail $group "the jar of $java_deb has no META-INF/LICENSE with the text of $apache"
  fi
fi
want $group && [ $status = "$before" ] && ok $group
[ $status = 0 ] || exit 1

# The throwaway root: the three packages unpacked, as an install would lay
# them out. The check class is compiled against the packaged jar.
root=$work/root
debs=("$java_deb")
for platform in "${packaged[@]}"; do debs+=("${jni}_${platform%% *}.deb"); done
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$root" || { fail unpack "dpkg -x $deb"; exit 1; }
done
jar=$root/usr/share/java/hwgatek.jar
mkdir -p "$work/classes"
"$jdk64/bin/javac" --release 8 -Xlint:-options -d "$work/classes" -cp "$jar" \
  $here/debian/LoadedLibrary.java || { fail compile "$here/debian/LoadedLibrary.java"; exit 1; }

# jvm GROUP JAVA TRIPLET SHIM
jvm() {
  local group=$1 java=$2 jnidir=$root/usr/lib/$3/jni shim=$4 home=$work/home-$1
  local cache=$work/cache-$1 out
  mkdir -p "$home"
  if ! out=$(HOME=$home XDG_CACHE_HOME="" LD_PRELOAD=$shim "$java" -javaagent:"$simguard" \
      -Djava.library.path="$jnidir" -Dhwgatek.cache.dir="$cache" \
      -cp "$jar:$work/classes" LoadedLibrary 2>&1); then
    fail "$group" "the check class failed:"; echo "$out"
  elif [ "$out" != "loaded $(realpath "$jnidir/libhwGateK.so")" ]; then
    fail "$group" "expected only $jnidir/libhwGateK.so to be loaded, found:"; echo "$out"
  elif [ -e "$cache" ] || [ -n "$(ls -A "$home")" ]; then
    fail "$group" "a cache folder was made: $(find "$cache" "$home" -mindepth 1 2>/dev/null | head -3)"
  else
    ok "$group"
  fi
}
# triplet PRESET: where the package of that platform puts its library
triplet() { echo "${triplets[$1]}"; }
# launcher GROUP JAVA PRESET: the root's /usr/bin/hwgatek on that JVM, with
# each width's shim for the launcher's programs
launcher() {
  bash $here/check_launcher.sh "$1.launcher" "$root/usr" "$2" "$(triplet "$3")" "${folders[$3]}" "$simguard" \
    "$(triplet linux-x86_64)=$build64/sim/libhwgatek_sim.so" "$(triplet linux-i686)=$build32/sim/libhwgatek_sim.so"
  case $? in
    0) ;;
    77) skipped=1 ;;
    *) status=1 ;;
  esac
}
want jvm64 && jvm jvm64 "$jdk64/bin/java" "$(triplet linux-x86_64)" "$build64/sim/libhwgatek_sim.so"
if ! want jvm32; then
  :
elif scripts/runs-i386.sh >/dev/null; then
  jvm jvm32 "$java32" "$(triplet linux-i686)" "$build32/sim/libhwgatek_sim.so"
  launcher jvm32 "$java32" linux-i686
else
  # This host runs no 32-bit programs: the same group in the emulated PC,
  # which sees this tree read-only and prints its own SKIPPED line if it
  # cannot be had.
  env -u HWGATEK_NO_I386 HWGATEK_DEBS_ONLY=jvm32 \
    emulated-pc/run.sh --group jvm32 -- bash $here/check_debs.sh "${platform_rows[@]}"
  case $? in
    0) ;;
    77) skipped=1 ;;
    *) fail jvm32 "in the emulated PC (see above)" ;;
  esac
fi

# launcher: the packaged script as it is, from the unpacked root.
group=launcher
want $group || { [ $status = 0 ] && [ $skipped = 1 ] && exit 77; exit $status; }
help=$(PATH=$jdk64/bin:$PATH "$root/usr/bin/hwgatek" --help 2>&1)
help_status=$?
ver=$(PATH=$jdk64/bin:$PATH "$root/usr/bin/hwgatek" --version 2>&1)
ver_status=$?
if [ $help_status != 0 ] || ! grep -q '^usage: hwgatek COMMAND' <<<"$help"; then
  fail $group "--help (status $help_status):"; echo "$help"
elif [ $ver_status != 0 ] || ! grep -qx "hwgatek $version" <<<"$ver"; then
  fail $group "--version (status $ver_status) does not name $version:"; echo "$ver"
else
  ok $group
fi
launcher jvm64 "$jdk64/bin/java" linux-x86_64
launcher jvm25 "$java25" linux-x86_64

[ $status = 0 ] && [ $skipped = 1 ] && exit 77
exit $status
