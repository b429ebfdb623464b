#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every file in the Debian packages carries the date EPOCH
# (seconds since 1970, UTC): the SOURCE_DATE_EPOCH the release hands to its
# trees and to CPack, so that packaging one commit again gives the same bytes.
# Names each file of another date.
#   check_deb_dates.sh EPOCH DEB...    exit status 0 or 1
set -uo pipefail
[ $# -gt 1 ] || { echo "usage: check_deb_dates.sh EPOCH DEB..." >&2; exit 2; }
epoch=$1
shift
want=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S') || exit 2
status=0
for deb in "$@"; do
  if ! list=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time -f -); then
    echo "FAIL: cannot list $deb"; status=1; continue
  fi
  other=$(awk -v want="$want" '$4 " " $5 != want { print $4, $5, $6 }' <<<"$list")
  [ -z "$other" ] || { echo "FAIL: $deb has files not dated $want UTC:"; echo "$other"; status=1; }
done
[ $status = 0 ] && echo "ok: $# packages, every file dated $want UTC"
exit $status
