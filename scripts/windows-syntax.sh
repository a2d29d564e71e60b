#!/bin/sh
# Compiles every source of the plug-in and of the programs for 64-bit
# Windows with MinGW-w64, syntax only (-fsyntax-only: nothing is generated or
# linked), against Debian's Qt 6 headers and then its Qt 5 headers. No Qt for
# Windows is needed: the headers are the same on every platform but for the
# configuration they were installed with, and what this pass is after is the
# project's own Windows code paths. Any error fails the pass; warnings are
# shown.
#
#   scripts/windows-syntax.sh [SOURCE...]     every source when none is given
#   QMAYA_WINDOWS_QT="6"                      the Qt major versions to use
set -eu
cd "$(dirname "$0")/.."

cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null 2>&1 || { echo "$cxx not found (Debian package g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
if [ $# -eq 0 ]; then
    set -- $(find src tools -name '*.cpp' | LC_ALL=C sort)
fi

# Includes are rooted at src/ and tools/; the targets decide what sees
# what, and scripts/check-layers.py holds them to it.
includes="-Isrc -Itools"

# OpenSubdiv's headers (Debian package libosd-dev) are plain C++ for every
# platform. They are reached through a directory of their own, so that the
# host's other headers under /usr/include stay out of the Windows pass.
opensubdiv=/usr/include/opensubdiv
if [ ! -f "$opensubdiv/far/topologyRefiner.h" ]; then
    echo "no OpenSubdiv headers in $opensubdiv (Debian package libosd-dev)" >&2
    exit 1
fi
hostheaders=$(mktemp -d)
trap 'rm -rf "$hostheaders"' EXIT
ln -s "$opensubdiv" "$hostheaders/opensubdiv"
# CGAL (libcgal-dev) is header-only too, over Boost, GMP and MPFR; where it
# is installed its headers join them, as the build uses it where found.
if [ -d /usr/include/CGAL ]; then
    for h in /usr/include/CGAL /usr/include/boost /usr/include/mpfr.h /usr/include/gmpxx.h \
            /usr/include/x86_64-linux-gnu/gmp.h /usr/include/gmp.h; do
        [ -e "$h" ] && ln -s "$h" "$hostheaders/$(basename "$h")"
    done
fi
# OpenImageIO (libopenimageio-dev) over Imath and fmt, for the picture
# module, and libpng's headers (libpng-dev) for scene2png.
for h in /usr/include/OpenImageIO /usr/include/Imath /usr/include/fmt \
        /usr/include/libpng16/png.h /usr/include/libpng16/pngconf.h /usr/include/libpng16/pnglibconf.h; do
    [ -e "$h" ] && ln -s "$h" "$hostheaders/$(basename "$h")"
done
includes="$includes -isystem $hostheaders"

status=0
for qt in ${QMAYA_WINDOWS_QT:-6 5}; do
    headers=/usr/include/x86_64-linux-gnu/qt$qt
    if [ ! -f "$headers/QtCore/qglobal.h" ]; then
        echo "no Qt $qt headers in $headers (Debian package $( [ "$qt" = 6 ] && echo qt6-base-dev || echo qtbase5-dev))" >&2
        status=1
        continue
    fi
    # What the CMake targets define and include, less moc's output, which
    # only adds definitions a syntax check does not look at.
    flags="-std=c++17 -fsyntax-only -Wall -Wextra
    -isystem $headers -isystem $headers/QtCore -isystem $headers/QtGui
    -DQT_CORE_LIB -DQT_GUI_LIB -DUNICODE -D_UNICODE
    $includes
    -DQMAYA_PLUGINS_FROM_BIN=\"../plugins\" -DQMAYA_PROGRAM_VERSION=\"0\"
    -DMAYAPREVIEW_PICTURES_RELATIVE=\"../lib/qmaya-imageformat/mayapreview-pictures.dll\"
    -DQMAYA_PLUGIN_FILE=\"qmaya.dll\""
    for source in "$@"; do
        if $cxx $flags "$source"; then
            echo "ok      Qt $qt  $source"
        else
            echo "FAILED  Qt $qt  $source"
            status=1
        fi
    done
done
exit $status
