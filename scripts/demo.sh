#!/bin/sh
# The main job: builds the plug-in, the preview renderer and the converter
# (Qt 6), points the built plug-in at the preview renderer, and opens the
# example scenes as pictures, written as PNG files to out/ (textured.ma
# with the pictures in examples/textures/).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

build=build/qt6
cmake -S . -B "$build" -DQT_MAJOR_VERSION=6 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target qmaya mayapreview scene2png

config="$build/plugins/imageformats/mayaconfig.ini"
if [ ! -e "$config" ]; then
    printf '<MayaRender>\n%s\n' "$(pwd)/$build/bin/mayapreview" > "$config"
    echo "Wrote $config"
fi

mkdir -p out
status=0
for scene in examples/*.ma; do
    png="out/$(basename "$scene" .ma).png"
    if "$build/bin/scene2png" "$scene" "$png"; then
        echo "$scene -> $(pwd)/$png"
    else
        status=1
    fi
done
exit $status
