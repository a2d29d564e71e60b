#!/bin/sh
# Builds the project against Qt 6 and Qt 5 and runs the whole test suite for
# each, then once more under the sanitizers. Build trees go to build/qt6,
# build/qt5 and build/asan.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0
for qt in 6 5; do
    dir=build/qt$qt
    cmake -S . -B "$dir" -DQT_MAJOR_VERSION=$qt -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "== Qt $qt =="
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure || status=1
done
# Once more against Qt 6, under AddressSanitizer and UndefinedBehaviorSanitizer.
scripts/sanitize.sh || status=1
exit $status
