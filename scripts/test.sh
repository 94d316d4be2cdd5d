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

# Everything after the set-up runs in a network namespace of its own, with
# only its own loopback: tests put the time server on 127.0.0.1:80 (one
# expects nothing there), so two runs on one machine (two worktrees, or CI's
# clone beside a developer's tree) would otherwise take each other's port. apt needs the real network, so the set-up runs first,
# outside it. Without root there is no namespace and the run shares the
# host's ports.
if [ "${ZELVANE_OWN_NETWORK:-}" = 1 ]; then
  ip link set lo up
else
  "$root/scripts/setup.sh"
  if [ "$(id -u)" -eq 0 ]; then
    ZELVANE_OWN_NETWORK=1 exec unshare --net -- "$0" "$@"
  fi
  echo "== not root: no network namespace, the tests share this machine's ports"
fi

echo "== format check"
format_rc=0
"$root/scripts/check-format.sh" || format_rc=$?

# Every step runs in the background with its output in a log of its own,
# shown when it ends, and starts as soon as the steps it needs are done: the
# three builds and the Wine prefix's first boot at once, then each build's
# tests, clang-tidy and the tests under Wine side by side. clang-tidy runs
# niced: it only needs to be done by the end, while the tests under Wine
# wait on real time.
logs="$build/logs"
mkdir -p "$logs"
declare -A step_pid step_rc step_needs step_cmd
step_order=()
# step NAME "NEEDS..." COMMAND [ARGS...]: NEEDS names the steps that must have
# succeeded first.
step() {
  local name=$1 needs=$2
  shift 2
  step_order+=("$name")
  step_needs[$name]=$needs
  step_cmd[$name]=$(printf '%q ' "$@")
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
native_tests() {
  ctest --test-dir "$build/native" -j "$jobs" --output-on-failure
}
tsan_tests() {
  TSAN_OPTIONS="second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    ctest --test-dir "$build/tsan" -R '^timeserver_' -j "$jobs" --output-on-failure
}
tidy() {
  nice -n 10 "$root/scripts/tidy.sh" "$build/native" "$build/win32"
}
prefix="$build/win32/wineprefix"
# The Win32 tests with a display (Xvfb) and one wineserver for the build's
# prefix; the end-to-end tests make sessions of their own. It runs in a
# background subshell of its own: the trap ends what it started.
win32_tests() {
  xvfb_pid=""
  local rc=0
  trap '"$root/scripts/wine-session.sh" stop "$prefix"; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number once it is ready
    # (-displayfd); Wine must not start before that.
    local number_file number
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [ -s "$number_file" ] && break
      sleep 0.1
    done
    number=$(tr -dc 0-9 <"$number_file")
    rm -f "$number_file"
    [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$number"
  fi
  "$root/scripts/wine-session.sh" start "$prefix"
  ctest --test-dir "$build/win32" -j "$jobs" --output-on-failure || rc=$?
  return "$rc"
}
step "native build" "" native_build
step "win32 build" "" win32_build
step "tsan build" "" tsan_build
step "wine prefix" "" "$root/cmake/wine-prefix.sh" "$prefix"
step "native tests" "native build" native_tests
step "ThreadSanitizer tests" "tsan build" tsan_tests
step "clang-tidy" "native build|win32 build" tidy
step "win32 tests under Wine" "native build|win32 build|wine prefix" win32_tests

# Starts every step whose needs are met; a step whose needs failed is skipped.
start_ready() {
  local name need ready
  for name in "${step_order[@]}"; do
    [ -z "${step_pid[$name]:-}" ] && [ -z "${step_rc[$name]:-}" ] || continue
    ready=1
    IFS='|' read -ra needs <<<"${step_needs[$name]}"
    for need in "${needs[@]}"; do
      case "${step_rc[$need]:-}" in
        0) ;;
        "") ready="" ;;
        *) step_rc[$name]=skipped; echo "== $name skipped: $need failed"; ready="" ; break ;;
      esac
    done
    [ -n "$ready" ] || continue
    echo "== $name started at ${SECONDS} s"
    eval "${step_cmd[$name]}" >"$logs/$name.log" 2>&1 &
    step_pid[$name]=$!
  done
}
while true; do
  start_ready
  running=()
  for name in "${step_order[@]}"; do
    [ -n "${step_pid[$name]:-}" ] && [ -z "${step_rc[$name]:-}" ] && running+=("${step_pid[$name]}")
  done
  [ "${#running[@]}" -gt 0 ] || break
  rc=0
  wait -n -p done_pid "${running[@]}" || rc=$?
  for name in "${step_order[@]}"; do
    if [ "${step_pid[$name]:-}" = "$done_pid" ] && [ -z "${step_rc[$name]:-}" ]; then
      step_rc[$name]=$rc
      echo "== $name (done at ${SECONDS} s, rc=$rc)"
      cat "$logs/$name.log"
    fi
  done
done

failed=()
[ "$format_rc" -eq 0 ] || failed+=("format check")
for name in "${step_order[@]}"; do
  [ "${step_rc[$name]}" = 0 ] || failed+=("$name (${step_rc[$name]}, log: $logs/$name.log)")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "All tests passed, natively, with ThreadSanitizer and under Wine (${SECONDS} s)."
