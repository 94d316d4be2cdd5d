#!/bin/bash
# Makes the release files from this tree, in one go:
#   zelvane-VERSION-win32.zip              zelvane.exe and README.txt (CRLF)
#   zelvane-timeserver_VERSION_amd64.deb   the time server, its manual page,
#                                          its systemd unit and options file
# and checks the package with lintian. VERSION is the project's version (the
# top CMakeLists.txt).
#
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree; the
# release trees go to its release/ folder), ZELVANE_DIST where the files go
# (default: build/release/dist), ZELVANE_JOBS the number of build jobs.
# ZELVANE_SIGN_CERT and ZELVANE_SIGN_KEY (PEM files; ZELVANE_SIGN_PASS the
# key's password, if any) sign zelvane.exe with osslsigncode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}/release
dist=${ZELVANE_DIST:-$build/dist}
jobs=${ZELVANE_JOBS:-$(nproc)}
package=zelvane-timeserver

"$root/scripts/setup.sh"
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

echo "== time server (optimised, Debian's hardening flags)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVANE_SANITIZE=OFF -DZELVANE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build/linux" -j "$jobs" --target zelvane-timeserver zelvane-timeserver-man
version=$(cat "$build/linux/VERSION")

echo "== zelvane.exe"
# The product alone, with the product's toolchain (the tests' cross build
# makes the same file through a nested build of this configuration).
cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686-product.cmake" \
  -DZELVANE_PRODUCT_ONLY=ON -DZELVANE_TESTS=OFF >/dev/null
cmake --build "$build/win32" -j "$jobs" --target zelvane

# Every file of both archives gets the time of the last commit (or now,
# outside git), so that a rebuild of the same tree gives the same bytes.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$epoch

echo "== $dist/zelvane-$version-win32.zip"
stage=$build/zip
rm -rf "$stage"
mkdir -p "$stage"
exe=$build/win32/src/app/zelvane.exe
if [ -n "${ZELVANE_SIGN_CERT:-}" ]; then
  echo "signing zelvane.exe with $ZELVANE_SIGN_CERT"
  osslsigncode sign -certs "$ZELVANE_SIGN_CERT" -key "${ZELVANE_SIGN_KEY:?with ZELVANE_SIGN_CERT}" \
    ${ZELVANE_SIGN_PASS:+-pass "$ZELVANE_SIGN_PASS"} -n Zelvane -h sha256 \
    -in "$exe" -out "$stage/zelvane.exe" >/dev/null
else
  cp "$exe" "$stage/zelvane.exe"
fi
# UTF-8 with a byte-order mark and CRLF line ends: what Notepad reads right
# on every Windows version.
{
  printf '\357\273\277'
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/packaging/windows/README.txt"
} >"$stage/README.txt"
touch -d "@$epoch" "$stage/zelvane.exe" "$stage/README.txt"
zip_file=$dist/zelvane-$version-win32.zip
rm -f "$zip_file"
(cd "$stage" && TZ=UTC zip -q -X -D "$zip_file" zelvane.exe README.txt)

echo "== $dist/${package}_${version}_amd64.deb"
deb=$build/deb
tree=$deb/tree
rm -rf "$deb"
mkdir -p "$tree/DEBIAN"
DESTDIR=$tree cmake --install "$build/linux" >/dev/null
doc=$tree/usr/share/doc/$package
mkdir -p "$doc" "$tree/usr/share/lintian/overrides"
gzip -9n "$tree/usr/share/man/man1/zelvane-timeserver.1"
# As dh_strip does: the linker's -s leaves the compiler's notes.
strip --remove-section=.comment --remove-section=.note "$tree/usr/bin/zelvane-timeserver"
cp "$root/packaging/deb/copyright" "$doc/copyright"
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(LC_ALL=C date -u -R -d "@$epoch")/" \
  "$root/packaging/deb/changelog.in" | gzip -9n >"$doc/changelog.gz"
cp "$root/packaging/deb/lintian-overrides" "$tree/usr/share/lintian/overrides/$package"
echo /etc/default/zelvane-timeserver >"$tree/DEBIAN/conffiles"

# The library dependencies as dpkg-shlibdeps finds them.
mkdir -p "$deb/shlibs/debian"
printf 'Source: zelvane\n\nPackage: %s\nArchitecture: amd64\n' "$package" \
  >"$deb/shlibs/debian/control"
depends=$(cd "$deb/shlibs" && dpkg-shlibdeps -O -e "$tree/usr/bin/zelvane-timeserver" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$tree" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$root/packaging/deb/control.in" >"$tree/DEBIAN/control"
# dpkg keeps its own sums of conffiles.
(cd "$tree" && find usr lib -type f -exec md5sum {} + | LC_ALL=C sort -k2 >DEBIAN/md5sums)
find "$tree" -type d -exec chmod 755 {} +
find "$tree" -type f -exec chmod 644 {} +
chmod 755 "$tree/usr/bin/zelvane-timeserver"
find "$tree" -exec touch -h -d "@$epoch" {} +
deb_file=$dist/${package}_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb_file" >/dev/null

echo "== lintian"
# Every tag it still gives is overridden, with the reason, in
# packaging/deb/lintian-overrides.
lintian --fail-on error,warning,info --display-info "$deb_file"

echo "done: $zip_file"
echo "      $deb_file"
