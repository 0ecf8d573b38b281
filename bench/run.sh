#!/usr/bin/env bash
# Measures a Release build of bitpane against the tools a user would pick
# instead, on the same pictures, and says PASS or MISS for each target.
#
#   bench/run.sh [--quick] [--check] [--no-build]
#
# --quick: fewer timed runs and no in-process benchmark (well under a minute).
# --check: only the figures that repeat exactly, the instructions and system
# calls of a load and a save, each against its fixed target (a few seconds;
# scripts/test runs it).
# The build of $BITPANE_BENCH_BEFORE (a git revision, by default the one
# before the work on issue 12; "" for none) is measured too: system calls
# and memory may not grow past it.
# Needs: cmake, a C++ compiler, netpbm, valgrind, strace, time, hyperfine,
# libbenchmark-dev.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BITPANE_BENCH_BUILD:-$root/build-bench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
quick=0
check=0
do_build=1
for arg in "$@"; do
    case $arg in
    --quick) quick=1 ;;
    --check) check=1 ;;
    --no-build) do_build=0 ;;
    *)
        echo "usage: $0 [--quick] [--check] [--no-build]" >&2
        exit 2
        ;;
    esac
done

tools=(valgrind strace awk)
[ "$check" = 1 ] || tools+=(hyperfine xbmtopbm pbmtoxbm /usr/bin/time)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (apt-get install -y netpbm valgrind strace hyperfine time)" >&2
        exit 2
    fi
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ "$do_build" = 1 ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DBITPANE_TESTS=OFF -DBITPANE_BENCH=ON >/dev/null
    cmake --build "$build" -j "${BITPANE_BENCH_JOBS:-8}" >/dev/null
fi
bp=$build/bitpane
if [ ! -x "$bp" ]; then
    echo "$0: no $bp (build it, or leave out --no-build)" >&2
    exit 2
fi

# The program as it was before, from git, for the system calls and memory.
before_rev=${BITPANE_BENCH_BEFORE-7eae5ac}
[ "$check" = 0 ] || before_rev=
before_build=$root/build-bench-before
bp_before=
if [ -n "$before_rev" ] && git -C "$root" rev-parse -q --verify "$before_rev^{commit}" >/dev/null; then
    if [ "$do_build" = 1 ] || [ ! -x "$before_build/bitpane" ]; then
        rm -rf "$before_build.src"
        mkdir -p "$before_build.src"
        git -C "$root" archive "$before_rev" | tar -x -C "$before_build.src"
        cmake -S "$before_build.src" -B "$before_build" "${generator[@]}" \
            -DCMAKE_BUILD_TYPE=Release -DBITPANE_TESTS=OFF >/dev/null
        cmake --build "$before_build" -j "${BITPANE_BENCH_JOBS:-8}" --target bitpane >/dev/null
    fi
    bp_before=$before_build/bitpane
fi

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    work=$(mktemp -d /dev/shm/bitpane-bench.XXXXXX)
else
    work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
export BITPANE_SCREEN=$work/screen
cd "$work"

if [ "$quick" = 1 ]; then runs=15; else runs=60; fi

# ---- the pictures ----------------------------------------------------------

make=$here/make_xbm.sh
"$make" pic 640 400 >pic.xbm
# The save reads plane G: put the same picture there first.
"$bp" pic.xbm >/dev/null
# The save never overwrites: each run starts without its output file.
prepare_save='rm -f saved.xbm'
if [ "$check" = 0 ]; then
"$make" tall 640 820 >tall.xbm
for rows in 100 200; do "$make" rows$rows 640 $rows >rows$rows.xbm; done
# 200 lines each, of 24, 48 and 96 values.
for per_line in 24 48 96; do
    "$make" -l $per_line line$per_line 640 $((per_line * 200 / 80)) >line$per_line.xbm
done
xbmtopbm pic.xbm >pic.pbm
"$make" -n 1000 icons 32 32
mkdir icons10 icons100
for f in icons/i00[0-9][0-9].xbm; do ln "$f" icons100/; done
for f in icons/i000[0-9].xbm; do ln "$f" icons10/; done
icons10=$(echo icons10/*.xbm)
icons100=$(echo icons100/*.xbm)
icons1000=$(echo icons/*.xbm)
fi

# ---- measuring one command ---------------------------------------------------

# Each takes a prepare command (or "") and the command as words.
instructions() {
    local prep=$1
    shift
    [ -n "$prep" ] && sh -c "$prep"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>cg.err </dev/null
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' cg.err
}

syscalls() {
    local prep=$1
    shift
    [ -n "$prep" ] && sh -c "$prep"
    strace -f -c -o st.out "$@" >/dev/null </dev/null
    awk '$NF == "total" { print $4 }' st.out
}

peak_kib() {
    local prep=$1
    shift
    [ -n "$prep" ] && sh -c "$prep"
    /usr/bin/time -f %M -o time.out "$@" >/dev/null </dev/null
    tail -1 time.out
}

# Peak memory against the build before. A single figure is some 50 to 300
# KiB off (the kernel counts resident pages only roughly), so each is run 41
# times, in turn: ours may exceed the mean of theirs by no more than twice
# the standard error of the difference of the two means.
memory_row() {
    local prep=$1 ours=$2 theirs=$3
    : >mem.ours
    : >mem.theirs
    for _ in $(seq 41); do
        # shellcheck disable=SC2086
        peak_kib "$prep" $ours >>mem.ours
        # shellcheck disable=SC2086
        peak_kib "$prep" $theirs >>mem.theirs
    done
    local figures
    figures=$(awk 'FNR == 1 { f++ } { n[f]++; s[f] += $1; q[f] += $1 * $1 }
        END {
            for (i = 1; i <= 2; i++) { m[i] = s[i] / n[i]; v[i] = (q[i] - n[i] * m[i] * m[i]) / (n[i] - 1) }
            printf "%.0f %.0f", m[1], m[2] + 2 * sqrt(v[1] / n[1] + v[2] / n[2])
        }' mem.ours mem.theirs)
    # shellcheck disable=SC2086
    row "" "peak KiB" $figures 1
}

# Median wall time in microseconds.
wall_us() {
    local prep=$1
    shift
    local args=(-N --style none --warmup 3 --runs "$runs" --export-json wall.json)
    [ -n "$prep" ] && args+=(--prepare "$prep")
    hyperfine "${args[@]}" "$*" >/dev/null 2>&1 </dev/null
    sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' wall.json | head -1 |
        awk '{ printf "%.0f\n", $1 * 1e6 }'
}

# ---- the table ---------------------------------------------------------------

misses=0
printf '%-34s %-13s %12s %12s %7s %8s  %s\n' case measure bitpane peer ratio target verdict
line() { printf '%.0s-' {1..100}; echo; }
line

# row CASE MEASURE OURS PEER [TARGET]: TARGET is the largest ratio that passes.
# A figure that could not be measured misses its target.
row() {
    local ratio verdict=""
    ratio=$(awk -v a="$3" -v b="$4" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    if [ -n "${5:-}" ]; then
        if [[ $3 =~ ^[0-9]+$ ]] && awk -v r="$ratio" -v t="$5" 'BEGIN { exit !(r <= t) }'; then
            verdict=PASS
        else
            verdict=MISS
            misses=$((misses + 1))
        fi
    fi
    printf '%-34s %-13s %12s %12s %7s %8s  %s\n' "$1" "$2" "$3" "$4" "$ratio" "${5:+<= $5}" "$verdict"
}

# compare CASE PREP_OURS PREP_PEER "OURS" "PEER" IR_TARGET SYS_TARGET MEM_TARGET
compare() {
    local name=$1 prep_ours=$2 prep_peer=$3 ours=$4 peer=$5
    # shellcheck disable=SC2086 # the commands are words without blanks
    row "$name" instructions "$(instructions "$prep_ours" $ours)" \
        "$(instructions "$prep_peer" $peer)" "${6:-}"
    # shellcheck disable=SC2086
    row "" "system calls" "$(syscalls "$prep_ours" $ours)" "$(syscalls "$prep_peer" $peer)" "${7:-}"
    # shellcheck disable=SC2086
    row "" "peak KiB" "$(peak_kib "$prep_ours" $ours)" "$(peak_kib "$prep_peer" $peer)" "${8:-}"
    # shellcheck disable=SC2086
    row "" "median us" "$(wall_us "$prep_ours" $ours)" "$(wall_us "$prep_peer" $peer)"
}

# The instructions of a load and a save against a fixed number as well.
load_ir=$(instructions "" "$bp" pic.xbm)
save_ir=$(instructions "$prepare_save" "$bp" /s saved 640 400)
row "load 640x400 vs 0.9 M" instructions "$load_ir" 900000 1
row "save 640x400 vs 0.6 M" instructions "$save_ir" 600000 1

# The check: the system calls too, beside the peers' where they are there.
# A load and a usage text install no handler for the signals that end a run
# (a load only the four of a fault of its own memory, once the screen is
# mapped); a save must catch every one of them while its file is made, one
# sigaction each (53 here, and 4 more that keep SIGPIPE and SIGXFSZ
# ignored), which no other way gives without holding Ctrl-C back for the
# length of the save: 60 is out of its reach, and its target is what the
# development machine measures (118) with a few to spare. What a fault costs
# is far more: a save that writes each piece on its own makes 315, a load
# that finds every value by the search for the next x 1.34 M instructions.
if [ "$check" = 1 ]; then
    load_sys=$(syscalls "" "$bp" pic.xbm)
    save_sys=$(syscalls "$prepare_save" "$bp" /s saved 640 400)
    usage_sys=$(syscalls "" "$bp")
    true_sys=$(syscalls "" /bin/true)
    row "load 640x400 vs 60" "system calls" "$load_sys" 60 1
    row "save 640x400 vs 124" "system calls" "$save_sys" 124 1
    row "usage text vs /bin/true" "system calls" "$usage_sys" "$true_sys" 1.5
    if command -v xbmtopbm >/dev/null && command -v pbmtoxbm >/dev/null; then
        xbmtopbm pic.xbm >pic.pbm
        row "load 640x400 vs xbmtopbm" "system calls" "$load_sys" "$(syscalls "" xbmtopbm pic.xbm)"
        row "save 640x400 vs pbmtoxbm" "system calls" "$save_sys" "$(syscalls "" pbmtoxbm pic.pbm)"
    fi
    line
    if [ "$misses" = 0 ]; then verdict="every target holds"; else verdict="$misses target(s) missed"; fi
    echo "load $load_ir instructions, $load_sys system calls; save $save_ir, $save_sys;" \
        "usage text $usage_sys system calls (/bin/true $true_sys): $verdict"
    exit $((misses > 0))
fi
compare "load 640x400 vs xbmtopbm" "" "" "$bp pic.xbm" "xbmtopbm pic.xbm" 0.13 2 1
compare "load 640x400 vs cat (floor)" "" "" "$bp pic.xbm" "cat pic.xbm" 3.2
compare "save 640x400 vs pbmtoxbm" "$prepare_save" "" "$bp /s saved 640 400" "pbmtoxbm pic.pbm" \
    0.04 2 1
compare "usage text vs /bin/true" "" "" "$bp" "/bin/true" 3
compare "load 640x820 vs xbmtopbm" "" "" "$bp tall.xbm" "xbmtopbm tall.xbm"
compare "load 1000 icons vs cat of them" "" "" "$bp $icons1000" "cat $icons1000"
line

# ---- against the program before -------------------------------------------------

if [ -n "$bp_before" ]; then
    printf '%-34s %-13s %12s %12s %7s\n' "against $before_rev" measure now before ratio
    # shellcheck disable=SC2086
    for c in "load 640x400||$bp pic.xbm|$bp_before pic.xbm" \
        "save 640x400|$prepare_save|$bp /s saved 640 400|$bp_before /s saved 640 400" \
        "load 1000 icons||$bp $icons1000|$bp_before $icons1000"; do
        IFS='|' read -r name prep ours theirs <<<"$c"
        row "$name" instructions "$(instructions "$prep" $ours)" "$(instructions "$prep" $theirs)"
        row "" "system calls" "$(syscalls "$prep" $ours)" "$(syscalls "$prep" $theirs)" 1
        memory_row "$prep" "$ours" "$theirs"
    done
    echo "(peak KiB: means of 41 runs each; before: its mean plus twice the standard error"
    echo " of the difference, as the kernel counts resident pages only roughly)"
    line
fi

# ---- growth --------------------------------------------------------------------

# Linear cost: each further unit costs the same over a small and a large
# step (within 10%). Prints instructions per unit of each step.
growth() {
    local name=$1 n1=$2 n2=$3 n3=$4 i1=$5 i2=$6 i3=$7
    if awk -v name="$name" -v n1="$n1" -v n2="$n2" -v n3="$n3" \
        -v i1="$i1" -v i2="$i2" -v i3="$i3" 'BEGIN {
        low = (i2 - i1) / (n2 - n1); high = (i3 - i2) / (n3 - n2)
        printf "%-34s %-13s %12.0f %12.0f %7.3f %8s", name, "Ir per unit", low, high, high / low, "linear"
        exit !(high / low >= 0.9 && high / low <= 1.1)
    }'; then
        echo "  PASS"
    else
        echo "  MISS"
        misses=$((misses + 1))
    fi
}

printf '%-34s %-13s %12s %12s %7s\n' growth measure "small step" "large step" ratio
# shellcheck disable=SC2086
growth "files: 10 -> 100 -> 1000 icons" 10 100 1000 \
    "$(instructions "" $bp $icons10)" "$(instructions "" $bp $icons100)" \
    "$(instructions "" $bp $icons1000)"
growth "rows: 100 -> 200 -> 400 (640 dots)" 100 200 400 \
    "$(instructions "" "$bp" rows100.xbm)" "$(instructions "" "$bp" rows200.xbm)" \
    "$load_ir"
growth "line: 24 -> 48 -> 96 values (x 200)" 24 48 96 \
    "$(instructions "" "$bp" line24.xbm)" "$(instructions "" "$bp" line48.xbm)" \
    "$(instructions "" "$bp" line96.xbm)"
echo "(a load reads rows up to the bottom of the screen: 820 rows cost what 400 do)"
line

# ---- in process ------------------------------------------------------------------

if [ "$quick" = 0 ] && [ -x "$build/bench/bench_xbm" ]; then
    echo "in process (Google Benchmark, screen in memory, files on tmpfs):"
    "$build/bench/bench_xbm" --benchmark_min_time=1 2>&1 >/dev/null | sed -n \
        -e 's|^reader .* text_MB=\([0-9.]*\)/s.*|  reader: \1 MB/s of XBM text|p' \
        -e 's|^reader .* text_MB=\([0-9.]*\)k/s.*|  reader: \1 GB/s of XBM text|p' \
        -e 's|^writer .* values=\([0-9.]*\)\([kMG]*\)/s.*|  writer: \1 \2 values/s|p'
    line
fi

# The viewer's figures, where its benchmark is there.
if [ -x "$here/view_bench.sh" ]; then
    (cd "$root" && bench/view_bench.sh) || misses=$((misses + 1))
    line
fi

if [ "$misses" = 0 ]; then
    echo "every target holds"
else
    echo "$misses target(s) missed"
fi
exit $((misses > 0))
