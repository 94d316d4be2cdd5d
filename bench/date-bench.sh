#!/bin/bash
# date-bench.sh: the Date header as a time source, ours against htpdate, on
# loopback only (bench/date-bench.py says what is measured).
#
# Usage: bench/date-bench.sh [ROUNDS]
#
# Builds zelvane-date-probe (the program's own exchange, natively, optimised,
# no sanitizers) in build/bench-date (ZELVANE_BUILD_ROOT picks the folder).
# Needs Debian's htpdate (`apt-get install htpdate`; not in the set-up: its
# package brings a service that sets the clock, which must not run on a
# shared machine; in a container without systemd it does not start). It is
# only ever run with -q, as nobody.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}/bench-date
command -v htpdate >/dev/null || { echo "htpdate is not installed (apt-get install htpdate)" >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target zelvane-date-probe >/dev/null
exec python3 "$root/bench/date-bench.py" "$build/bench/zelvane-date-probe" "${1:-1}"
