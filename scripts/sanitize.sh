#!/bin/sh
# Builds the project against Qt 6 with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite; any report fails
# its test. The build tree goes to build/asan.
set -eu
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
dir=build/asan
# GCC's undefined set leaves out float-cast-overflow: converting a double
# outside an integer's range, which scene values ask for all the time.
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer"

cmake -S . -B "$dir" -DQT_MAJOR_VERSION=6 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "$jobs"

# A report ends the process with a failure status, so ctest sees a failed
# test; leaks at exit are reports too.
asan="halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0

echo "== Qt 6, AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS="$asan:detect_leaks=1" ctest --test-dir "$dir" -j "$jobs" --output-on-failure -E '^desktop_' || status=1

# The desktop tests load the module into programs built without the
# sanitizers (Python, thumbnailers, viewers), which can only host it with the
# runtimes preloaded. Memory errors are still caught there; leaks are not
# looked for, because those programs do not free everything at exit and
# GNOME's thumbnail sandbox forbids the tracing the leak checker needs. Our
# own code's leaks are checked by the run above.
runtimes=$(ldd "$dir/plugins/imageformats/libqmaya.so" | awk '/lib(a|ub)san/ { printf "%s%s", sep, $3; sep = ":" }')
echo "== Qt 6, desktop hosts with the sanitizer runtimes preloaded =="
LD_PRELOAD="$runtimes" ASAN_OPTIONS="$asan:detect_leaks=0" \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure -R '^desktop_' || status=1
exit $status
