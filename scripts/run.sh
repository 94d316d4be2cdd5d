#!/bin/bash
# Sets up, builds, and runs the program's main job for real: zelvane.exe under
# Wine against the bundled time server on 127.0.0.1 (proxy mode, through a
# prefix of its own). With DISPLAY set the window opens there for you to
# click; without one it runs under its own Xvfb, clicks "Get & Set" once,
# prints the caption and the result line and saves a screenshot.
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree),
# ZELVANE_JOBS the number of build jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}
jobs=${ZELVANE_JOBS:-$(nproc)}

"$root/scripts/setup.sh"

# Each build writes where its programs are to programs.sh (zelvane_timeserver,
# and in the Win32 build zelvane_exe and zelvane_driver): one variable read
# from one build's file.
program() {
  (. "$1/programs.sh" && printf '%s' "${!2}")
}

# Optimised and without sanitizers, as it is deployed; the Debug tree with
# ASan and UBSan (build/native) is the tests'.
echo "== native release build (time server)"
cmake -S "$root" -B "$build/linux-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVANE_SANITIZE=OFF -DZELVANE_TESTS=OFF >/dev/null
cmake --build "$build/linux-release" -j "$jobs" --target zelvane-timeserver

echo "== win32 build (program and driver)"
# The tests' Win32 tree, so that a test run and a run share one build; it
# holds the programs with -DZELVANE_TESTS=OFF too.
cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DZELVANE_NATIVE_BUILD_DIR="$build/native" >/dev/null
# zelvane.exe comes from the nested build of the product's toolchain
# (zelvane_product; zelvane is the imported file it makes).
cmake --build "$build/win32" -j "$jobs" --target zelvane_product zelvane-driver

echo "== run"
PYTHONDONTWRITEBYTECODE=1 exec python3 "$root/tools/run_program.py" \
  --exe "$(program "$build/win32" zelvane_exe)" \
  --driver "$(program "$build/win32" zelvane_driver)" \
  --timeserver "$(program "$build/linux-release" zelvane_timeserver)" \
  --work "$build/run" \
  --screenshot "$build/run/zelvane.png"
