#!/bin/bash
# Installs what is missing, builds natively (sanitizers on) and for Win32,
# and runs every test: natively, then under Wine (with Xvfb for the windows).
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}
jobs=$(nproc)

"$root/scripts/setup.sh"

echo "== native build"
cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/native" -j "$jobs"
echo "== native tests"
native_rc=0
ctest --test-dir "$build/native" -j "$jobs" --output-on-failure || native_rc=$?

echo "== win32 build"
cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DZELVANE_NATIVE_BUILD_DIR="$build/native" >/dev/null
cmake --build "$build/win32" -j "$jobs"

echo "== win32 tests under Wine"
prefix="$build/win32/wineprefix"
xvfb_pid=""
cleanup() {
  "$root/scripts/wine-session.sh" stop "$prefix"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and writes its number once it is ready
  # (-displayfd); Wine must not start before that.
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  number=$(tr -dc 0-9 <"$number_file")
  rm -f "$number_file"
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
fi
"$root/scripts/wine-session.sh" start "$prefix"
win32_rc=0
ctest --test-dir "$build/win32" -j "$jobs" --output-on-failure || win32_rc=$?

if [ "$native_rc" -ne 0 ] || [ "$win32_rc" -ne 0 ]; then
  echo "FAILED: native ctest rc=$native_rc, win32 ctest rc=$win32_rc"
  exit 1
fi
echo "All tests passed, natively and under Wine."
