#!/bin/sh
# Compiles every source of the plug-in and of the programs for 64-bit
# Windows with MinGW-w64, syntax only (-fsyntax-only: nothing is generated or
# linked), against Debian's Qt 6 headers. No Qt for Windows is needed: the
# headers are the same on every platform but for the configuration they were
# installed with, and what this pass is after is the project's own Windows
# code paths. Any error fails the pass; warnings are shown.
#
#   scripts/windows-syntax.sh [SOURCE...]     every source when none is given
set -eu
cd "$(dirname "$0")/.."

cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
qt=${QT6_HEADERS:-/usr/include/x86_64-linux-gnu/qt6}
command -v "$cxx" >/dev/null 2>&1 || { echo "$cxx not found (Debian package g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
[ -f "$qt/QtCore/qglobal.h" ] || { echo "no Qt 6 headers in $qt (Debian package qt6-base-dev)" >&2; exit 1; }

if [ $# -eq 0 ]; then
    set -- $(find src tools -name '*.cpp' | LC_ALL=C sort)
fi

# What the CMake targets define and include, less moc's output, which only
# adds definitions a syntax check does not look at.
flags="-std=c++17 -fsyntax-only -Wall -Wextra
-isystem $qt -isystem $qt/QtCore -isystem $qt/QtGui
-DQT_CORE_LIB -DQT_GUI_LIB -DUNICODE -D_UNICODE
-Isrc/config -Isrc/plugin -Isrc/render -Isrc/tga -Itools/mayapreview
-DQMAYA_PLUGINS_FROM_BIN=\"../plugins\" -DQMAYA_PROGRAM_VERSION=\"0\""

status=0
for source in "$@"; do
    if $cxx $flags "$source"; then
        echo "ok      $source"
    else
        echo "FAILED  $source"
        status=1
    fi
done
exit $status
