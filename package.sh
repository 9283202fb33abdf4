#!/usr/bin/env bash
# Builds the Debian package ims_{version}_amd64.deb here with CPack: the program and its tools
# in Release with Debian's hardening flags, installed under /usr, with the desktop entry, icon,
# AppStream metadata, manual pages and copyright (cmake/packaging.cmake). Its Depends are the
# libraries the binaries link (dpkg-shlibdeps) and what they load at run time.
set -euo pipefail
cd "$(dirname "$0")"
# dpkg-shlibdeps (dpkg-dev) and file find the libraries for Depends; gzip packs the manuals.
bash scripts/deps.sh dpkg-dev file gzip
build=build-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
# The preset package (CMakePresets.json): Release under /usr; the flags are dpkg-buildflags' of
# this machine.
cmake --preset package -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -f "$build"/ims_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(cd "$build" && ls ims_*.deb)
cp "$build/$deb" .
echo "$deb" > "$build/package-name"
echo "package.sh: built $deb"
