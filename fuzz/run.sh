#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a while each, keeping the
# corpus between runs in fuzz/corpus-<name>/ and findings in
# fuzz/corpus-<name>-findings/, <name> being the target's name without fuzz_.
#
# Usage: fuzz/run.sh [seconds per target, default 600] [build directory,
#        default build-fuzz] [further libFuzzer options...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
seconds=${1:-600}
build=${2:-$repo/build-fuzz}
shift $(( $# > 2 ? 2 : $# ))
shared=${QMAYA_SHARED_DIR:-$repo/../shared}

# Undefined behaviour is a finding, not a remark.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

shopt -s nullglob
targets=("$build"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/bin; build them first (see fuzz/README.md)" >&2
    exit 1
fi

status=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    area=${name#fuzz_}
    corpus="$here/corpus-$area"
    findings="$here/corpus-$area-findings"
    mkdir -p "$corpus" "$findings"
    seeds=()
    # A target's own seeds sit in corpus/ beside the CMakeLists.txt that makes
    # it, or in corpus/<name>/ where one CMakeLists.txt makes several targets.
    for lists in "$here"/*/CMakeLists.txt; do
        dir=$(dirname "$lists")/corpus
        if grep -qw "$name" "$lists" && [ -d "$dir" ]; then
            if [ -d "$dir/$area" ]; then
                seeds+=("$dir/$area")
            else
                seeds+=("$dir")
            fi
        fi
    done
    case $name in
    fuzz_tgareader)
        for dir in "$shared/tga/conformance" "$shared/tga/malformed"; do
            [ -d "$dir" ] && seeds+=("$dir")
        done
        ;;
    fuzz_mayaascii | fuzz_previewrender)
        [ -d "$shared/scenes" ] && seeds+=("$shared/scenes")
        ;;
    fuzz_mayabinary)
        # The binary samples sit in scenes/ and scenes/binary/.
        [ -d "$shared/scenes" ] && seeds+=("$shared/scenes")
        ;;
    fuzz_sceneresolution)
        for dir in "$shared/scenes" "$shared/scenes/binary"; do
            [ -d "$dir" ] && seeds+=("$dir")
        done
        ;;
    esac
    echo "== $name for $seconds s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$@" "$corpus" "${seeds[@]}" || status=1
done
exit $status
