#!/bin/bash
# timeserver-abuse.sh: zelvane-timeserver under 5,000 slowloris connections,
# then under 10,000 idle ones, on loopback, with a well-behaved client's
# latency measured meanwhile (bench/timeserver-abuse.py): first with the
# default connection cap (from the descriptor limit), then slowloris with
# 1,024 slots, far fewer than the bad connections. Fails when that client's p99 reaches
# 50 ms or a request of it fails, or, with the default cap, when the bad
# connections are not held open (90 % of them on average): a slot for each,
# and none pushed out.
#
# Usage: bench/timeserver-abuse.sh [-s SECONDS] [-t THREADS]
#   -s  measuring time per pattern (default 20, at most 120)
#   -t  server threads (default 2)
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree);
# the server is built there, optimised, in bench/, and is stopped by PID.
set -euo pipefail

seconds=20 threads=2
while getopts "s:t:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) sed -n '11,13p' "$0" >&2; exit 2 ;;
  esac
done
[[ $seconds =~ ^[0-9]+$ && $seconds -ge 1 && $seconds -le 120 ]] || { echo "-s: 1 to 120" >&2; exit 2; }
[[ $threads =~ ^[0-9]+$ && $threads -ge 1 ]] || { echo "-t: a whole number" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}
echo "== building zelvane-timeserver (Release, no sanitizers)"
cmake -S "$root" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVANE_SANITIZE=OFF -DZELVANE_TESTS=OFF >/dev/null
cmake --build "$build/bench" --target zelvane-timeserver -j 4 >/dev/null
server=$build/bench/timeserver/zelvane-timeserver

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

status=0
# (10,000 idle ones against 1,024 slots is a flood of new connections
# rather: each one accepted pushes out another, which comes back at once,
# and the client's own connect waits in a full backlog.)
for run in "slowloris 5000 default" "idle 10000 default" "slowloris 5000 1024"; do
  read -r mode count cap <<<"$run"
  cap_option=() held=held
  [ "$cap" = default ] || { cap_option=(--max-connections "$cap"); held=""; }
  "$server" --listen 127.0.0.1:0 --threads "$threads" "${cap_option[@]}" >"$work/out" 2>"$work/log" &
  pid=$!
  for _ in $(seq 50); do
    grep -q "^listening on" "$work/out" && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] || { echo "zelvane-timeserver did not start:" >&2; cat "$work/out" "$work/log" >&2; exit 1; }
  echo "== server: $threads threads, descriptor limit $(awk '/Max open files/ { print $4 }' /proc/$pid/limits), connection cap: $cap"
  timeout $((seconds + 120)) python3 "$root/bench/timeserver-abuse.py" "$port" "$pid" "$mode" \
    "$count" "$seconds" 50 $held || status=1
  kill "$pid"
  wait "$pid" || true
  pid=""
done
exit $status
