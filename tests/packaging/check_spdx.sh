#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every tracked C, C++, Java, CMake and shell source file names its licence
# by its SPDX identifier, Apache-2.0, as a comment on its first line (on its
# second, after a #! line). The kinds:
#   .c .cc .cpp .cxx .h .hh .hpp .java (a // comment), CMakeLists.txt,
#   .cmake, .sh and any file whose #! line runs a shell (a # comment)
# (not JSON presets, manifests, tables, test data or man page templates).
# Names each file without it. Exit status 0, 1, or 77 outside a git checkout
# (nothing to list the tracked files by; SKIPPED says so).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "SKIPPED spdx: $PWD is not a git checkout"; exit 77; }
tag='SPDX-License-Identifier: Apache-2.0'
missing=0
checked=0
while IFS= read -r -d '' file; do
  if [ ! -f "$file" ] || [ -L "$file" ]; then continue; fi
  first=$(head -n 1 "$file" | tr -d '\0')
  case $file in
    *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp | *.java) comment=// ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh) comment='#' ;;
    *) [[ $first =~ ^\#!.*[/\ ](sh|bash|dash|ash|ksh)(\ |$) ]] || continue; comment='#' ;;
  esac
  line=1
  [[ $first == '#!'* ]] && line=2
  checked=$((checked + 1))
  [ "$(sed -n "${line}p" "$file")" = "$comment $tag" ] ||
    { echo "FAIL: $file: line $line is not '$comment $tag'"; missing=$((missing + 1)); }
done < <(git ls-files -z)
[ $missing = 0 ] || exit 1
echo "ok: $checked source files name their licence"
