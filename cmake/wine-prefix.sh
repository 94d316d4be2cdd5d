#!/bin/sh
# Makes a booted 32-bit Wine prefix at $1 unless one is there. Concurrent
# callers wait on a lock, so that one of them boots and the others reuse it.
set -eu
prefix=$1
[ -f "$prefix/.zelvane-ready" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.zelvane-ready" ]; then
  rm -rf "$prefix"
  WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all wineboot -i >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
  touch "$prefix/.zelvane-ready"
fi
