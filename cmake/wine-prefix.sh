#!/bin/sh
# Makes a booted 32-bit Wine prefix at $1 unless one is there. Concurrent
# callers wait on a lock, so that one of them boots and the others reuse it.
# The prefix gets Wine's own fonts and unmanaged windows (see below); one made
# by an older version of this script is made anew.
set -eu
case "$1" in
  /*) prefix=$1 ;;
  *) prefix="$PWD/$1" ;;  # Wine takes only an absolute WINEPREFIX
esac
version=2
marker="$prefix/.zelvane-ready"
[ "$(cat "$marker" 2>/dev/null)" = "$version" ] && exit 0
# Wine's own fonts come in Debian's fonts-wine, only a recommendation of wine.
# Without them "MS Sans Serif" falls back to a wider Linux font and the
# window's captions are cut.
fonts=/usr/share/wine/fonts
if [ ! -f "$fonts/sserife.fon" ]; then
  echo "wine-prefix.sh: Wine's fonts are missing ($fonts): install Debian's fonts-wine (scripts/setup.sh does)" >&2
  exit 1
fi
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ "$(cat "$marker" 2>/dev/null)" != "$version" ]; then
  rm -rf "$prefix"
  export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
  if ! wineboot -i </dev/null >/dev/null 2>&1; then
    echo "wine-prefix.sh: wineboot -i failed for $prefix (WINEDEBUG=-all hid its messages)" >&2
    exit 1
  fi
  # Wine reads the fonts of C:\windows\Fonts; links keep copies of the prefix
  # small.
  ln -s "$fonts"/* "$prefix/drive_c/windows/Fonts/"
  # Unmanaged windows: without a window manager (a bare Xvfb) Wine waits two
  # seconds for every top-level window it hides to be withdrawn; unmanaged
  # ones go at once. scripts/run.sh turns this back on for a user's display.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1
  wineserver -w
  echo "$version" >"$marker"
fi
