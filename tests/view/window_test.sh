#!/bin/bash
# The window of bitpane-view on a private X server: it shows what --png
# writes, follows the screen file as it changes, and ends on q, Escape, the
# close button, or the screen file going away.
# usage: window_test.sh BITPANE_VIEW
set -u
view=$1
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed: skipped"
    exit 77
fi
for tool in xdotool xwd python3 /usr/bin/convert /usr/bin/compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed"; exit 1; }
done

work=$(mktemp -d -t bitpane-view-window.XXXXXX)
xvfb=
viewer=
cleanup() {
    [[ -n $viewer ]] && kill "$viewer" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# -displayfd lets the server take a free display number itself.
Xvfb -displayfd 3 -screen 0 2600x1700x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
if [[ ! -s $work/display ]]; then
    echo "FAIL: Xvfb did not start"
    cat "$work/xvfb.log"
    exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")
export SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY BITPANE_SCREEN

screen=$work/screen
draw() { python3 "$here/screen.py" "$screen" "$1"; }

# Starts a viewer in the background and sets $window to its window.
start() {
    window=
    timeout 60 "$view" "$@" >"$work/out" 2>"$work/err" &
    viewer=$!
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^bitpane-view$' 2>/dev/null | head -n1)
        [[ -n $window ]] && break
        sleep 0.05
    done
    [[ -n $window ]] || { fail "no window for: $*"; cat "$work/err"; }
}

# Waits up to 5 s for the viewer to end; sets $status (124 if it did not).
finish() {
    status=124
    for _ in $(seq 50); do
        # bash reaps its children itself and keeps the status for wait.
        if kill -0 "$viewer" 2>/dev/null && [[ $(ps -o stat= -p "$viewer") != Z* ]]; then
            sleep 0.1
            continue
        fi
        wait "$viewer"
        status=$?
        viewer=
        return
    done
    kill "$viewer" 2>/dev/null
    wait "$viewer" 2>/dev/null
    viewer=
}

# The window must come to show what --png writes now, enlarged by $1.
shows() {
    local scale=$1 what=$2 ae=
    "$view" --screen "$screen" --png "$work/want.png" || { fail "$what: --png failed"; return; }
    /usr/bin/convert "$work/want.png" -scale $((scale * 100))% "$work/want.png"
    for _ in $(seq 30); do
        if xwd -silent -id "$window" -out "$work/shot.xwd" &&
            /usr/bin/convert "$work/shot.xwd" "$work/shot.png"; then
            ae=$(/usr/bin/compare -metric AE "$work/want.png" "$work/shot.png" null: 2>&1)
            [[ $ae == 0 ]] && return
        fi
        sleep 0.1
    done
    fail "$what: the window differs from the PNG in ${ae:-?} dots"
}

ends_with() {
    local want=$1 what=$2
    finish
    [[ $status == "$want" ]] || fail "$what: status $status, want $want"
}

# Shows the screen and follows it: new planes, blank, show again.
draw new
draw bars
start --screen "$screen" --scale 1
if [[ -n $window ]]; then
    shows 1 "first picture"
    draw checker
    shows 1 "after new planes"
    draw blank
    shows 1 "blanked"
    draw show
    shows 1 "shown again"
    xdotool key --window "$window" q 2>/dev/null # the window is gone before the key is up
    ends_with 0 "q"
fi

# Scaled, with the screen named by the environment; Escape ends it.
BITPANE_SCREEN=$screen start --scale 2
if [[ -n $window ]]; then
    shows 2 "scale 2"
    xdotool key --window "$window" Escape 2>/dev/null
    ends_with 0 "Escape"
fi

start --screen "$screen" --scale=3
if [[ -n $window ]]; then
    shows 3 "scale 3"
    python3 "$here/close_window.py" "$window"
    ends_with 0 "close button"
fi

# The screen file going away ends the viewer with 9 and one line naming it.
cp "$screen" "$work/kept"
for change in delete shrink grow; do
    cp "$work/kept" "$screen"
    start --screen "$screen"
    [[ -n $window ]] || continue
    case $change in
    delete) rm "$screen" ;;
    shrink) truncate -s 1000 "$screen" ;;
    grow) truncate -s 200000 "$screen" ;;
    esac
    ends_with 9 "screen file: $change"
    grep -q "^bitpane-view: $screen: " "$work/err" && [[ $(wc -l <"$work/err") == 1 ]] ||
        fail "screen file: $change: stderr is: $(cat "$work/err")"
done

# A screen file that cannot be used is refused before any window opens,
# and is not made.
rm -f "$screen"
timeout 10 "$view" --screen "$screen" 2>"$work/err"
status=$?
[[ $status == 9 ]] || fail "missing screen file: status $status, want 9"
[[ -e $screen ]] && fail "missing screen file: it was made"
grep -q "^bitpane-view: $screen: " "$work/err" || fail "missing screen file: stderr: $(cat "$work/err")"

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "window: all passed"
