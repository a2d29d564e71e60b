#!/bin/sh
# Builds the project against Qt 6 and Qt 5 and runs the whole test suite for
# each, then once more under the sanitizers, gives each fuzz target a short
# run, builds the Debian packages and inspects them, and compiles every
# source for Windows, syntax only. Build trees go to build/qt6, build/qt5,
# build/asan, build/fuzz and build/deb.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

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

# The fuzz targets keep building, and each runs briefly over its seeds.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQMAYA_BUILD_FUZZERS=ON -DQMAYA_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow" >/dev/null
cmake --build build/fuzz -j "$jobs"
echo "== fuzz targets, 10 s each =="
fuzz/run.sh 10 build/fuzz >build/fuzz/run.log 2>&1 || { tail -n 40 build/fuzz/run.log; status=1; }
grep -E '^== |stat::number_of_executed_units' build/fuzz/run.log || true

# The packages build from these sources and hold what dpkg must be given.
echo "== Debian packages =="
mkdir -p build
if scripts/package.sh >build/package.log 2>&1; then
    tests/package/inspect_packages.py build/deb || status=1
else
    tail -n 40 build/package.log
    status=1
fi

echo "== Windows (MinGW-w64), syntax only =="
scripts/windows-syntax.sh || status=1
exit $status
