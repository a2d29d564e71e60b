#!/bin/sh
# Builds the project against Qt 6 with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite; any report fails
# its test. The build tree goes to build/asan.
set -eu
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
dir=build/asan
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S . -B "$dir" -DQT_MAJOR_VERSION=6 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "$jobs"

# Reports end the process with a failure status, so ctest sees them as
# failed tests; leaks at exit count as reports too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
echo "== Qt 6, AddressSanitizer and UndefinedBehaviorSanitizer =="
ctest --test-dir "$dir" -j "$jobs" --output-on-failure
