#!/bin/sh
# Builds the project against Qt 6 and Qt 5 and runs the whole test suite for
# each, then once more under the sanitizers, gives each fuzz target a short
# run, builds the Debian packages and inspects them, checks that includes
# keep to the layers, and compiles every source for Windows, syntax only.
# Build trees go to build/qt6, build/qt5, build/asan, build/fuzz and
# build/deb. Every step runs whatever became of the ones before it; the last
# lines say which passed and which failed.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build
summary=build/test-summary
: >"$summary"
passed=0
failed=0

# step NAME COMMAND...: runs one step and notes its outcome.
step() {
    name=$1
    shift
    echo "== $name =="
    if "$@"; then
        echo "passed: $name" >>"$summary"
        passed=$((passed + 1))
    else
        echo "FAILED: $name" >>"$summary"
        failed=$((failed + 1))
    fi
}

qt_suite() {
    dir=build/qt$1
    cmake -S . -B "$dir" -DQT_MAJOR_VERSION="$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$dir" -j "$jobs" &&
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# The fuzz targets keep building, and each runs briefly over its seeds.
fuzz_targets() {
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQMAYA_BUILD_FUZZERS=ON -DQMAYA_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow" >/dev/null &&
        cmake --build build/fuzz -j "$jobs" || return 1
    if fuzz/run.sh 10 build/fuzz >build/fuzz/run.log 2>&1; then
        grep -E '^== |stat::number_of_executed_units' build/fuzz/run.log || true
    else
        tail -n 40 build/fuzz/run.log
        return 1
    fi
}

# The packages build from these sources and hold what dpkg must be given.
debian_packages() {
    if scripts/package.sh >build/package.log 2>&1; then
        tests/package/inspect_packages.py build/deb
    else
        tail -n 40 build/package.log
        return 1
    fi
}

step "Qt 6 build and tests" qt_suite 6
step "Qt 5 build and tests" qt_suite 5
step "Qt 6 under AddressSanitizer and UndefinedBehaviorSanitizer" scripts/sanitize.sh
step "fuzz targets, 10 s each" fuzz_targets
step "Debian packages" debian_packages
step "includes keep to the layers" scripts/check-layers.py
step "Windows (MinGW-w64), syntax only" scripts/windows-syntax.sh

echo "== summary =="
cat "$summary"
echo "steps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
