#!/bin/sh
# Builds the fuzz targets when needed and fuzzes one of them for a while.
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]   (a target of fuzz/targets)
#   fuzz/run.sh --smoke    each target for $BITPANE_FUZZ_SMOKE_SECONDS (20),
#                          then the seeds and regression inputs once each
#   fuzz/run.sh --list     the targets, from fuzz/targets
# New inputs go to $BUILD/fuzz-work/TARGET/corpus, findings to .../artifacts;
# the status is not 0 when anything was found. $BUILD is
# $BITPANE_FUZZ_BUILD, or build-fuzz in the source tree.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
targets=$(sed -n 's/^\([a-z]\{1,\}\) .*/\1/p' "$here/targets")
if [ "${1-}" = --list ]; then
    echo "$targets"
    exit 0
fi
if [ "${1-}" = --smoke ]; then
    seconds=${BITPANE_FUZZ_SMOKE_SECONDS:-20}
    for target in $targets; do
        "$0" "$target" "$seconds"
    done
    root=$(cd "$(dirname "$0")/.." && pwd)
    build=${BITPANE_FUZZ_BUILD:-$root/build-fuzz}
    exec ctest --test-dir "$build" -L fuzz --output-on-failure
fi
if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET SECONDS [libFuzzer options...] | --smoke | --list" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
max_len=$(sed -n "s/^$target \\([0-9]\\{1,\\}\\)\$/\\1/p" "$here/targets")
if [ -z "$max_len" ]; then
    echo "$0: no fuzz target $target" >&2
    exit 2
fi

root=$(dirname "$here")
build=${BITPANE_FUZZ_BUILD:-$root/build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBITPANE_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target "${target}_fuzz"

work=$build/fuzz-work/$target
mkdir -p "$work/corpus" "$work/artifacts"
# Words of their own, also where the tree's path holds blanks.
[ -f "$here/$target.dict" ] && set -- -dict="$here/$target.dict" "$@"
exec "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$@" \
    "$work/corpus" "$here/corpus/$target" "$here/regressions/$target"
