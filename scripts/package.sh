#!/bin/sh
# Builds the Debian packages, for Qt 6 and Qt 5, from the debian/ directory
# with dpkg-buildpackage, and puts them into build/deb/:
#   qmaya-imageformat-common_VERSION_ARCH.deb   mayapreview, the file types
#   qmaya-imageformat-qt6_VERSION_ARCH.deb      Qt 6 plug-in, scene2png, thumbnailer entry
#   qmaya-imageformat-qt5_VERSION_ARCH.deb      Qt 5 plug-in
# The build runs on a copy of the working tree in build/deb/source/, so that
# nothing is written beside the sources.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh package

version=$(sed -n 's/^project(qmaya-imageformat VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
packaged=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$packaged" ]; then
    echo "debian/changelog is at $packaged, CMakeLists.txt at $version: add a changelog entry" >&2
    exit 1
fi

out=build/deb
tree=$out/source/qmaya-imageformat-$version
rm -rf "$out"
mkdir -p "$tree"
tar -cf - --exclude=./build --exclude=./.git --exclude=./out --exclude='./fuzz/corpus-*' . | tar -xf - -C "$tree"

jobs=$(nproc 2>/dev/null || echo 2)
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" dpkg-buildpackage -b -us -uc)
mv "$out"/source/*.deb "$out"/
ls -1 "$out"/*.deb
