#!/bin/bash
# Shared start-up of the window tests of bitpane-view: a private X server
# with a small window manager, a viewer started and ended, and the looks of
# its window and title. Sourced with view (the viewer) and here (this
# folder) set; sets work, the test's own folder, removed at the end. The
# first failure ends the test, and so does a wait past its bound or a test
# past its budget of 300 s: a viewer that is only slow fails in bounded
# time.

if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed: skipped"
    exit 77
fi
for tool in evilwm xdotool xwd xprop python3 /usr/bin/convert /usr/bin/compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (scripts/setup test)"; exit 1; }
done

work=$(mktemp -d -t bitpane-view-window.XXXXXX)
xvfb=
wm=
viewer=
churner=
stop_x() {
    [[ -n $viewer ]] && kill -KILL "$viewer" 2>/dev/null && wait "$viewer" 2>/dev/null
    [[ -n $wm ]] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    viewer= wm= xvfb=
}
cleanup() {
    [[ -n $churner ]] && kill "$churner" 2>/dev/null
    stop_x
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

budget=300
fail() {
    echo "FAIL: $*"
    [[ -s $work/err ]] && echo "the viewer's standard error: $(cat "$work/err")"
    exit 1
}

in_budget() { ((SECONDS < budget)) || fail "the test took over $budget s"; }

# Runs "$@" until it succeeds, up to about 20 s; fails if it never did.
until_true() {
    local i
    for i in $(seq 400); do
        "$@" && return 0
        in_budget
        sleep 0.05
    done
    return 1
}

# A private X server of $1 x $2 with evilwm managing its windows.
# -displayfd lets the server take a free display number itself; -noreset
# keeps it from resetting, and refusing clients, each time the last one goes.
start_x() {
    stop_x
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb=$!
    if ! until_true test -s "$work/display"; then
        echo "FAIL: Xvfb did not start"
        cat "$work/xvfb.log"
        exit 1
    fi
    export DISPLAY=:$(head -n1 "$work/display")
    # Xvfb has only its built-in fonts.
    evilwm -fn fixed 2>"$work/wm.log" &
    wm=$!
    if ! until_true bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
        echo "FAIL: evilwm did not start"
        cat "$work/wm.log"
        exit 1
    fi
}

export SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY BITPANE_SCREEN
# Nothing here reads HOME; should anything, it finds the test folder.
export HOME=$work XDG_STATE_HOME=$work/state

screen=$work/screen
draw() { python3 "$here/screen.py" "$screen" "$1"; }

# Starts a viewer in the background and sets $window to its window. A
# job in the background of a script ignores SIGINT and SIGQUIT; the viewer
# gets them back, as in a terminal.
start() {
    env --default-signal=INT,QUIT "$view" "$@" >"$work/out" 2>"$work/err" &
    viewer=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n1)
    [[ -n $window ]] || fail "no window for: $*"
}

running() { kill -0 "$viewer" 2>/dev/null && [[ $(ps -o stat= -p "$viewer") != Z* ]]; }

ended() { ! running; }

descriptors() { ls "/proc/$viewer/fd" | wc -l; }

# Whether the viewer has a descriptor open to the file named $1 (as the
# kernel names it: " (deleted)" after a name that is gone).
holds() {
    local fd
    for fd in "/proc/$viewer/fd"/*; do
        [[ $(readlink "$fd") == "$1" ]] && return 0
    done
    return 1
}

# Waits up to about 20 s for the viewer to end; sets $status (124 if it did
# not).
finish() {
    status=124
    if until_true ended; then
        # bash reaps its children itself and keeps the status for wait.
        wait "$viewer"
        status=$?
        viewer=
        return
    fi
    kill -KILL "$viewer" 2>/dev/null
    wait "$viewer" 2>/dev/null
    viewer=
}

ends_with() {
    local want=$1 what=$2
    finish
    [[ $status == "$want" ]] || fail "$what: status $status, want $want"
}

# Presses key $1 in the window. xdotool types into a window that has the
# focus through the server's own keyboard; a window that closes on the key
# is gone before the key is up, and the key would stay down for the next
# viewer, which reads the keyboard's state when it gets the focus.
press() {
    xdotool key --window "$window" "$1" 2>/dev/null
    xdotool keyup "$1" 2>/dev/null
}

quit() {
    press q
    ends_with 0 "$1: q"
}

# Takes a shot of the window into shot.png, cropped to $1 (WxH+X+Y) if given.
shot() {
    xwd -silent -id "$window" -out "$work/shot.xwd" 2>/dev/null &&
        /usr/bin/convert "$work/shot.xwd" ${1:+-crop "$1" +repage} "$work/shot.png" 2>/dev/null
}

# The window (or the part $2 of it) must come to show want.png, dot for dot.
matches() {
    local what=$1 part=${2-} ae=
    for _ in $(seq 100); do
        if shot "$part"; then
            ae=$(/usr/bin/compare -metric AE "$work/want.png" "$work/shot.png" null: 2>&1)
            [[ $ae == 0 ]] && return
        fi
        in_budget
        sleep 0.1
    done
    fail "$what: the window differs from the PNG in ${ae:-?} dots"
}

is_black() { shot "$1" && [[ $(/usr/bin/convert "$work/shot.png" -format '%[fx:maxima]' info:) == 0 ]]; }

# The part $1 of the window must come to be black: a window just made
# larger shows what was under it until the viewer has drawn it again.
black() {
    until_true is_black "$1" || fail "$2: the border $1 is not black"
}

# want.png: what --png writes now with the options after $1, enlarged $1 times.
want() {
    local scale=$1
    shift
    "$view" --screen "$screen" --png "$work/want.png" "$@" || fail "--png $* failed"
    ((scale == 1)) || /usr/bin/convert "$work/want.png" -scale $((scale * 100))% "$work/want.png"
}

# The window must come to show what --png writes now, enlarged by $1.
shows() {
    want "$1"
    matches "$2"
}

# The window must come to show exactly what --png writes with the same
# shape options ($@).
shows_png() {
    local what=$1
    shift
    want 1 "$@"
    matches "$what"
}

# The window must come to be black all over, at $1 x $2.
shows_black() {
    /usr/bin/convert -size "$1x$2" xc:black "$work/want.png"
    matches "$3"
}

title_has() { xdotool getwindowname "$window" 2>/dev/null | grep -q -- "$1"; }

# The window's title must come to contain $1.
titled() {
    until_true title_has "$1" || fail "$2: title is '$(xdotool getwindowname "$window")', want '$1'"
}

size_is() {
    local geometry
    geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null) || return 1
    [[ $geometry == *"Geometry: $1"* ]]
}

# The window must come to have the size $1 (WxH).
sized() {
    until_true size_is "$1" || fail "$2: window is not $1: $(xdotool getwindowgeometry "$window")"
}

# Ends the script, which got here only if nothing failed.
summary() {
    echo "$1: all passed"
}
