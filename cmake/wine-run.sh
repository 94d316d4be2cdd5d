#!/bin/sh
# Runs a Win32 program under Wine in the build tree's own 32-bit prefix, so
# that nothing ever falls back to ~/.wine. The prefix is made on first use.
# ZELVANE_WINEPREFIX may name another prefix (the end-to-end tests do).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=${ZELVANE_WINEPREFIX:-${ZELVANE_BUILD_DIR:-$PWD}/wineprefix}
"$here/wine-prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
