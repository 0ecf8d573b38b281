#!/usr/bin/env bash
# Measures the window of bitpane-view on a private X server: the time from a
# run's last plane store to the window showing it, and the viewer's CPU use
# while the screen does not change, in a window of 640 x 400 and full screen
# on a display of 1920 x 1080 (under evilwm, which does full screen). Says
# PASS or MISS for each target.
#
#   bench/view_bench.sh [--quick] [--no-build]
#
# --quick: 30 changes and 5 s of idling instead of 100 and 30 s.
# Needs: cmake, a C++ compiler, libx11-dev, libsdl2-dev, Xvfb, evilwm, xdotool.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BITPANE_BENCH_BUILD:-$root/build-bench}
quick=0
do_build=1
for arg in "$@"; do
    case $arg in
    --quick) quick=1 ;;
    --no-build) do_build=0 ;;
    *)
        echo "usage: $0 [--quick] [--no-build]" >&2
        exit 2
        ;;
    esac
done
for tool in Xvfb evilwm xprop xdotool c++ awk; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (scripts/setup installs it)" >&2
        exit 2
    fi
done

if [ "$do_build" = 1 ]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DBITPANE_TESTS=OFF -DBITPANE_BENCH=ON >/dev/null
    cmake --build "$build" -j 8 --target bitpane bitpane-view >/dev/null
fi
view=$build/bitpane-view

work=$(mktemp -d)
xvfb=
wm=
viewer=
cleanup() {
    # The viewer first, so that it does not see its display go away.
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null && wait "$viewer" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$here/../tests" -I"$here/../src" -o "$work/view_probe" \
  "$here/view_probe.cpp" -lX11

# -displayfd: the server takes a free display number and says which.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
    echo "$0: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")
export SDL_VIDEODRIVER=x11
export BITPANE_SCREEN=$work/screen HOME=$work
unset WAYLAND_DISPLAY
# Xvfb has only its built-in fonts.
evilwm -fn fixed 2>"$work/wm.log" &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

# A first argument that begins with / is an option to bitpane: the sample
# is named from the source folder.
(cd "$root" && "$build/bitpane" samples/testcard.xbm >/dev/null)
if [ "$quick" = 1 ]; then changes=30 idle=5; else changes=100 idle=30; fi

misses=0
# row name figure unit target-text holds(0/1)
row() {
    local verdict=PASS
    if [ "$5" != 1 ]; then
        verdict=MISS
        misses=$((misses + 1))
    fi
    printf '%-46s %8.2f %-2s %10s %-2s %s\n' "$1" "$2" "$3" "$4" "$3" "$verdict"
}
holds() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { print (op == "<" ? v < t : v <= t) ? 1 : 0 }'; }

# CPU time of the viewer: the scheduler's run time in ns, finer than clock
# ticks.
runtime() { awk '{ print $1 }' "/proc/$viewer/schedstat"; }

# measure TITLE SIZE [VIEWER OPTIONS]: one viewer, its rows.
measure() {
    local title=$1 size=$2
    shift 2
    "$view" "$@" &
    viewer=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n1) || true
    if [ -z "$window" ]; then
        echo "$0: the viewer opened no window" >&2
        exit 1
    fi
    for _ in $(seq 100); do
        xdotool getwindowgeometry "$window" | grep -q "Geometry: $size" && break
        sleep 0.1
    done
    "$work/view_probe" "$BITPANE_SCREEN" "$window" "$changes" >"$work/latency"

    # Over $idle seconds of a screen that does not change.
    local before after median worst cpu
    before=$(runtime)
    sleep "$idle"
    after=$(runtime)
    kill "$viewer"
    wait "$viewer" 2>/dev/null || true
    viewer=

    median=$(sort -n "$work/latency" |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    worst=$(sort -n "$work/latency" | tail -n1)
    cpu=$(awk -v t=$((after - before)) -v s="$idle" 'BEGIN { printf "%.2f", 100 * t / 1e9 / s }')

    printf '%-46s %11s %13s %s\n' "$title" figure target verdict
    row "store to window, median of $changes changes" "$median" ms "<= 16.7" "$(holds "$median" 16.7 "<=")"
    row "store to window, worst of $changes changes" "$worst" ms "<= 33.3" "$(holds "$worst" 33.3 "<=")"
    row "CPU while the screen is still, over $idle s" "$cpu" % "< 1" "$(holds "$cpu" 1 "<")"
}

measure "viewer (window under Xvfb, 640 x 400)" 640x400
measure "viewer (full screen, 1920 x 1080)" 1920x1080 --fullscreen
exit $((misses > 0))
