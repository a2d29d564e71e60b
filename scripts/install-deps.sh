#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, where
# they are missing. Runs apt-get through sudo when not already root.
set -eu

packages="cmake make g++ binutils pkg-config
qt6-base-dev qtbase5-dev
qt6-image-formats-plugins qt5-image-formats-plugins
clang libclang-rt-14-dev
shared-mime-info python3-gi gir1.2-gdkpixbuf-2.0 gir1.2-gnomedesktop-3.0 bubblewrap
tumbler dbus-daemon python3-pyqt6 python3-pyqt5 qimgv xvfb imagemagick"

missing=
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
