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
# and prints each native's SHA-256. Any failure stops it with status 1.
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

cache() { sed -n "s/^$1:[A-Z]*=//p" "$out/$2/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION linux-x86_64)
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
    pe) bash tests/windows/check_pe.sh "$(cache CMAKE_OBJDUMP windows-i686)" "$shipped" \
          "$out/windows-i686/entry_points/pe_exports.txt" >&2 ;;
  esac || fail "$name is not what it must be (see above)"
done

mkdir -p dist
cp "$jar" "dist/hwgatek-$version.jar"
echo "dist/hwgatek-$version.jar"
(cd "$unpacked" && sha256sum "${natives[@]%%|*}")
