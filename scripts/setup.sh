#!/bin/sh
# Installs, idempotently, every Debian package that the builds and the tests
# need. Safe to run again: packages already present are left alone.
set -eu

packages="cmake ninja-build g++ libgtest-dev googletest libgmock-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32 wine64 xvfb x11-apps imagemagick libboost-dev python3
  tinyproxy squid fonts-wine openbox x11-utils clang-format clang-tidy-14
  lintian osslsigncode zip unzip fakeroot dpkg-dev man-db openssl
  clang libclang-rt-dev wrk winbind libssl-dev iproute2"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq

# The proxies' package scripts would start system daemons (squid on *:3128,
# tinyproxy on :8888); the tests start their own on loopback. Debian's
# policy-rc.d hook that exits 101 tells invoke-rc.d to start nothing. One put
# there by someone else is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=""
remove_policy() {
  [ -z "$own_policy" ] || $sudo rm -f "$policy"
}
trap remove_policy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if [ ! -e "$policy" ]; then
  own_policy=1
  printf '#!/bin/sh\n# Start no daemon while Zelvane installs its packages.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
