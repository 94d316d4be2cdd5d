#!/bin/bash
# wine-session.sh start|stop PREFIX
# start: makes the prefix if needed, keeps one wineserver alive for it and
# starts Wine's background services with their output on /dev/null. Without
# that, the first test to run Wine would spawn those services, which inherit
# its output pipe and keep CTest waiting for ever.
# stop: ends the wineserver of that prefix (and so its services) only.
# PREFIX may be relative; Wine needs it absolute, so it is made so here.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ] || [ -z "$2" ]; then
  echo "usage: $0 start|stop PREFIX" >&2
  exit 2
fi
action=$1
case "$2" in
  /*) prefix=$2 ;;
  *) prefix="$PWD/$2" ;;
esac
# Wine's own messages go to /dev/null below (its services must not hold the
# caller's pipes), so a failing step is named here.
trap 'echo "wine-session.sh: $action $prefix failed at: $BASH_COMMAND" >&2' ERR
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
case "$action" in
  start)
    "$here/cmake/wine-prefix.sh" "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
