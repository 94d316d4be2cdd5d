#!/bin/bash
# Installs what is missing, checks the format, builds natively (ASan and
# UBSan), the time server with ThreadSanitizer and for Win32, runs clang-tidy
# over the project's own sources (scripts/tidy.sh) and every test: natively,
# with ThreadSanitizer, then under Wine (with Xvfb for the windows). Warnings
# in the project's own code fail the builds; clang-tidy's findings the run.
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}
jobs=$(nproc)

"$root/scripts/setup.sh"

echo "== format check"
format_rc=0
"$root/scripts/check-format.sh" || format_rc=$?

# The three builds and the Wine prefix's first boot run at the same time, each
# with its output in a log of its own that is shown when it is waited for.
logs="$build/logs"
mkdir -p "$logs"
declare -A step_pid
start_step() {
  local name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  step_pid[$name]=$!
}
finish_step() {
  local rc=0
  wait "${step_pid[$1]}" || rc=$?
  echo "== $1 (done at ${SECONDS} s)"
  cat "$logs/$1.log"
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: $1 (rc=$rc, log: $logs/$1.log)"
    wait  # for the other steps, so that nothing is left running
    exit 1
  fi
}
native_build() {
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZELVANE_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$build/native" -j "$jobs"
}
# Only the time server's tests: it is the only threaded code.
tsan_build() {
  cmake -S "$root" -B "$build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZELVANE_TSAN=ON -DZELVANE_WERROR=ON >/dev/null
  cmake --build "$build/tsan" -j "$jobs" --target \
    timeserver_unit_tests timeserver_server_tests timeserver_process_tests
}
win32_build() {
  cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DZELVANE_NATIVE_BUILD_DIR="$build/native" -DZELVANE_WERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$build/win32" -j "$jobs"
}
prefix="$build/win32/wineprefix"
start_step "native build" native_build
start_step "win32 build" win32_build
start_step "tsan build" tsan_build
start_step "wine prefix" "$root/cmake/wine-prefix.sh" "$prefix"

finish_step "native build"
echo "== native tests (${SECONDS} s)"
native_rc=0
ctest --test-dir "$build/native" -j "$jobs" --output-on-failure || native_rc=$?

finish_step "tsan build"
echo "== time server tests with ThreadSanitizer (${SECONDS} s)"
tsan_rc=0
TSAN_OPTIONS="second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$build/tsan" -R '^timeserver_' -j "$jobs" --output-on-failure ||
  tsan_rc=$?

finish_step "win32 build"
echo "== clang-tidy (${SECONDS} s)"
tidy_rc=0
"$root/scripts/tidy.sh" "$build/native" "$build/win32" || tidy_rc=$?

finish_step "wine prefix"
echo "== win32 tests under Wine (${SECONDS} s)"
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

if [ "$format_rc" -ne 0 ] || [ "$tidy_rc" -ne 0 ] || [ "$native_rc" -ne 0 ] ||
  [ "$tsan_rc" -ne 0 ] || [ "$win32_rc" -ne 0 ]; then
  echo "FAILED: format check rc=$format_rc, clang-tidy rc=$tidy_rc, native ctest rc=$native_rc," \
    "ThreadSanitizer ctest rc=$tsan_rc, win32 ctest rc=$win32_rc"
  exit 1
fi
echo "All tests passed, natively, with ThreadSanitizer and under Wine (${SECONDS} s)."
