#!/bin/bash
# run-fuzz.sh: builds the request-handling fuzz target with clang
# (libFuzzer, ASan, UBSan, assertions on) and runs it for a bounded number
# of inputs, over the saved inputs in fuzz/regressions first.
#
# Usage: timeserver/fuzz/run-fuzz.sh [RUNS] [JOBS]
#   RUNS  inputs to try per job (default 10000000)
#   JOBS  fuzzing processes in parallel (default 1)
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree).
# Needs Debian's clang and libclang-rt-dev (scripts/setup.sh installs them).
# New crashing inputs land in the build folder, as crash-*; keep one in
# fuzz/regressions and as a test when it shows a fault.
set -euo pipefail

runs=${1:-10000000}
jobs=${2:-1}
[[ $runs =~ ^[0-9]+$ && $jobs =~ ^[0-9]+$ && $jobs -ge 1 && $jobs -le 8 ]] ||
  { sed -n '6,8p' "$0" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}/fuzz
mkdir -p "$build/corpus"

echo "== building the fuzz target in $build"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/timeserver/src" \
  "$here/RequestFuzzer.cpp" "$root/timeserver/src/RequestStream.cpp" \
  "$root/timeserver/src/TimePage.cpp" "$root/timeserver/src/AccessLog.cpp" \
  -o "$build/request-fuzzer"

# Seeds: real requests, each behind the two bytes that pick the cuts.
seed() { printf '\x05\x07%b' "$2" >"$build/corpus/$1"; }
seed zelvane 'GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n'
seed pipelined 'GET / HTTP/1.1\r\nHost: a\r\n\r\nHEAD / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /x HTTP/1.1\r\nHost: a\r\n\r\n'
seed body 'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\nHost: a\r\n\r\n'
seed chunked 'PUT / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX: y\r\n\r\n'

cd "$build"
echo "== the saved inputs"
./request-fuzzer "$here"/regressions/*
echo "== fuzzing: $runs inputs x $jobs job(s)"
if [ "$jobs" -eq 1 ]; then
  ./request-fuzzer -runs="$runs" -max_len=12000 -print_final_stats=1 corpus 2>&1 |
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|Done|==|SUMMARY)" || true
  exit "${PIPESTATUS[0]}"
fi
./request-fuzzer -runs="$runs" -max_len=12000 -jobs="$jobs" -workers="$jobs" \
  -print_final_stats=1 corpus >/dev/null 2>&1 || status=$?
grep -h "stat::number_of_executed_units" fuzz-*.log | awk '{ n += $2 } END { print "executed inputs, all jobs:", n }'
exit "${status:-0}"
