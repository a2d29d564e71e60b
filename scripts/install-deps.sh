#!/bin/sh
# Installs the Debian packages a job needs, where they are missing:
#   scripts/install-deps.sh build   building and running: the main job
#   scripts/install-deps.sh package building the Debian packages
#   scripts/install-deps.sh test    everything the test command needs as well
# Runs apt-get directly as root, through sudo otherwise; without either it
# says what to run and fails.
#
# What building the packages takes is debian/control's Build-Depends (and
# build-essential, which dpkg-buildpackage always asks for): apt-get build-dep
# reads it from there, so this script keeps no second list of it.
set -eu
cd "$(dirname "$0")/.."

build="cmake make g++ pkgconf qt6-base-dev libpng-dev libosd-dev libopenimageio-dev libcgal-dev"
# Qt 5, the desktop hosts the suite drives, the browser the gallery page is
# checked in, the one-node Slurm cluster the array job runs on, the sanitizer
# and fuzz runtimes, the Windows cross compiler, and assimp, which reads the
# OBJ and FBX files Maya exported for the history test (a test dependency
# only, so not in debian/control).
test="qtbase5-dev libassimp-dev
qt6-image-formats-plugins qt5-image-formats-plugins
clang libclang-rt-14-dev
shared-mime-info python3-gi gir1.2-gdkpixbuf-2.0 gir1.2-gnomedesktop-3.0 bubblewrap
tumbler dbus-daemon python3-pyqt6 python3-pyqt5 qimgv xvfb imagemagick chromium
slurm-wlm munge
g++-mingw-w64-x86-64-posix"

case "${1:-}" in
    build) packages=$build; builddeps=no ;;
    package) packages=$build; builddeps=yes ;;
    test) packages="$build $test"; builddeps=yes ;;
    *) echo "usage: $0 build|package|test" >&2; exit 2 ;;
esac

missing=
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# dpkg-checkbuilddeps (dpkg-dev) answers for debian/control exactly as
# dpkg-buildpackage will; without it nothing of that list is there yet.
if [ "$builddeps" = yes ] && command -v dpkg-checkbuilddeps >/dev/null 2>&1 \
        && dpkg-checkbuilddeps >/dev/null 2>&1; then
    builddeps=no
fi
[ -z "$missing" ] && [ "$builddeps" = no ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "These Debian packages are needed and apt-get is not available:$missing" >&2
    [ "$builddeps" = no ] || echo "and the build dependencies in debian/control" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    sudo=
elif command -v sudo >/dev/null 2>&1; then
    sudo=sudo
else
    echo "These Debian packages are missing:$missing" >&2
    echo "Installing them needs root, and sudo is not installed. Either run, as root:" >&2
    echo "    apt-get update" >&2
    [ -z "$missing" ] || echo "    apt-get install --no-install-recommends$missing" >&2
    [ "$builddeps" = no ] || echo "    apt-get build-dep --no-install-recommends $PWD" >&2
    echo "and then this command again, or run this command itself as root." >&2
    exit 1
fi
[ -z "$missing" ] || echo "Installing:$missing"
[ "$builddeps" = no ] || echo "Installing the build dependencies in debian/control"
$sudo apt-get update -qq
if [ -n "$missing" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
if [ "$builddeps" = yes ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -qq --no-install-recommends ./
fi
