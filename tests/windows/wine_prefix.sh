#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Wine prefix that the Windows tests of one CTest run share; STATE holds
# its path.
#   wine_prefix.sh create STATE [KEPT]         make the prefix
#   wine_prefix.sh run STATE PROGRAM ARGS...   run a Windows program in it
#   wine_prefix.sh remove STATE                end Wine in it; delete it
#                                              unless it is kept
#   wine_prefix.sh prepare KEPT                make the kept prefix here and
#                                              now, if this host runs Wine
# On a host: a temporary directory per run. Inside the emulated PC, whose
# /tmp is lost at every boot and where making a prefix takes one to several
# minutes, KEPT (a folder of the windows-i686 tree, on the PC's read-write
# share) is the prefix instead: made once, kept across runs and boots, made
# afresh when Wine's version changes. A host that runs 32-bit programs makes
# it beforehand (prepare) in a fraction of the time: the PC runs the same
# Wine, from the host's root, and sees the prefix at the same path.
set -euo pipefail
action=$1 state=$2
shift 2

export WINEDEBUG=-all
export WINEARCH=win32
# Neither the .NET nor the HTML engine installer, nor menu entries: the
# tests need none of them, and without them a new prefix is made sooner.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

inside_emulated_pc() {
  grep -qw 'hwgatek.emulated_pc=1' /proc/cmdline 2>/dev/null
}

# Ends Wine in the prefix and deletes the prefix, unless it is the kept one:
# then ends its session, which stays until it is told to (see create).
remove() {
  [ -f "$state" ] || return 0
  local prefix kept
  { read -r prefix; read -r kept || true; } <"$state"
  if [ "$kept" = kept ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  elif [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -w || true
    rm -rf "$prefix"
  fi
  rm -f "$state"
}

make_prefix() {
  WINEPREFIX=$1 wineboot --init
  WINEPREFIX=$1 wineserver -w
}

# The kept prefix, made when missing, unfinished or of another Wine.
keep() {
  local prefix=$1 version stamp
  version=$(wine --version)
  stamp=$prefix/hwgatek-wine-version
  if [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; then
    echo "Wine prefix kept from an earlier run ($version): $prefix"
    return 0
  fi
  rm -rf "$prefix"
  mkdir -p "$prefix"
  local started=$SECONDS
  make_prefix "$prefix"
  echo "$version" >"$stamp"  # last: an interrupted creation leaves none
  echo "Wine prefix made for $version in $((SECONDS - started)) s: $prefix"
}

case $action in
  create)
    remove  # what an interrupted run left behind
    if [ $# -gt 0 ] && inside_emulated_pc; then
      printf '%s\nkept\n' "$1" >"$state"  # first: the end must find it
      keep "$1"
      # One Wine session for the whole run: the server stays (-p), and with
      # it Wine's own services, started here with nothing of a test's output
      # to hold open. Each test's program then starts warm, in a fraction of
      # a cold start's time under emulation.
      WINEPREFIX=$1 wineserver -p </dev/null >/dev/null 2>&1
      WINEPREFIX=$1 wine cmd /c exit </dev/null >/dev/null 2>&1
      echo "Wine session started"
    else
      prefix=$(mktemp -d "${TMPDIR:-/tmp}/hwgatek-wine.XXXXXX")
      echo "$prefix" >"$state"
      make_prefix "$prefix"
      echo "Wine prefix ready: $prefix"
    fi
    ;;
  run)
    if [ ! -f "$state" ]; then
      echo "no Wine prefix: run the Windows tests through ctest, which makes one" >&2
      exit 2
    fi
    WINEPREFIX=$(head -1 "$state") exec wine "$@"
    ;;
  remove)
    remove
    ;;
  prepare)
    kept=$state
    if i386=$("$(dirname "$0")/../../scripts/runs-i386.sh"); then
      keep "$kept"
    else
      echo "Wine prefix left to the emulated PC: $i386"
    fi
    ;;
  *)
    echo "usage: $0 create STATE [KEPT] | run STATE PROGRAM [ARGS...] | remove STATE | prepare KEPT" >&2
    exit 2
    ;;
esac
