#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the jars and the POM that the release put into dist/:
#   - the sources jar holds a source file for each top-level class of the
#     jar, the javadoc jar the index and the page of the class hwGateK;
#   - each jar carries as META-INF/LICENSE the Apache License 2.0 as Debian
#     ships it, and the POM names that licence with its URL in <licenses>.
# Every miss is named.
#   check_jars.sh JAR SOURCES_JAR JAVADOC_JAR POM    exit status 0 or 1
set -uo pipefail
[ $# = 4 ] || { echo "usage: check_jars.sh JAR SOURCES_JAR JAVADOC_JAR POM" >&2; exit 2; }
jar=$1 sources=$2 javadoc=$3 pom=$4
apache=/usr/share/common-licenses/Apache-2.0
status=0
fail() { echo "FAIL: $*"; status=1; }

classes=$(unzip -Z1 "$jar" 'Tavex/srv/*.class' | grep -v '\$')
[ -n "$classes" ] || fail "$jar has no top-level class in Tavex/srv"
listed=$(unzip -Z1 "$sources") || fail "cannot list $sources"
for class in $classes; do
  grep -qx "${class%.class}.java" <<<"$listed" || fail "$sources has no ${class%.class}.java"
done
pages=$(unzip -Z1 "$javadoc") || fail "cannot list $javadoc"
for page in index.html Tavex/srv/hwGateK.html; do
  grep -qx "$page" <<<"$pages" || fail "$javadoc has no $page"
done
for file in "$jar" "$sources" "$javadoc"; do
  unzip -p "$file" META-INF/LICENSE 2>/dev/null | cmp -s - "$apache" ||
    fail "$file has no META-INF/LICENSE with the text of $apache"
done
tr -d ' \n' <"$pom" | grep -q '<licenses><license><name>Apache-2.0</name><url>https://www.apache.org/licenses/LICENSE-2.0.txt</url>' ||
  fail "$pom names no licence Apache-2.0 with its URL in <licenses>"
[ $status = 0 ] && echo "ok: $(wc -w <<<"$classes") classes with their sources, the javadoc, the licence in each jar and the POM"
exit $status
