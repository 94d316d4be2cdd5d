#!/bin/bash
# wine-session.sh start|stop PREFIX
# start: makes the prefix if needed, keeps one wineserver alive for it and
# starts Wine's background services with their output on /dev/null. Without
# that, the first test to run Wine would spawn those services, which inherit
# its output pipe and keep CTest waiting for ever. With a DISPLAY it also
# brings up the session's desktop (explorer.exe /desktop) and keeps it up
# until stop: a holder, cmd.exe waiting on a FIFO that never ends, stays a
# user of the desktop, and start returns once explorer's windows are there.
# Otherwise every test that shows a window would start a desktop of its own
# once the last one had closed (1 s after its last user): its explorer takes
# that test's output pipe, and on a loaded machine Wine's wait for it (10 s)
# runs out, every window of the test fails to be created and the explorer,
# ready too late, is never closed, so CTest waits for the pipe until the
# test's time-out.
# stop: ends the wineserver of that prefix (and so its services and the
# holder) only.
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
    if [ -n "${DISPLAY:-}" ]; then
      # Opened for reading and writing, the FIFO never reaches its end; its
      # name goes at once, so nothing (a copy of the prefix) can open it.
      fifo_dir=$(mktemp -d)
      mkfifo "$fifo_dir/holder"
      exec 9<>"$fifo_dir/holder"
      rm -r "$fifo_dir"
      wine cmd.exe /c "set /p _=" <&9 >/dev/null 2>&1 9<&- &
      exec 9<&-
    fi
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    if [ -n "${DISPLAY:-}" ]; then
      # Bounded only so that a broken display cannot hang the run: start
      # took 1.4 s under stress-ng --cpu 15.
      for _ in $(seq 600); do
        xwininfo -root -children 2>/dev/null | grep -q '("explorer.exe" "explorer.exe")' && exit 0
        sleep 0.1
      done
      echo "wine-session.sh: no desktop (explorer.exe) on $DISPLAY after 60 s" >&2
      exit 1
    fi
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
