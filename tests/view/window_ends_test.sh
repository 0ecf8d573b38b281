#!/bin/bash
# How the window of bitpane-view ends and what its title explains, on a
# private X server: a signal that ends programs ends it by that signal (one
# the caller ignores stays ignored); the title says when the display is
# blanked, and gives the hint that the first run makes the screen only
# where that run would; a size past what SDL can address, given by the
# window manager, does not end it.
# usage: window_ends_test.sh BITPANE_VIEW
set -u
view=$1
here=$(cd "$(dirname "$0")" && pwd)

source "$here/window_lib.sh"

# SIGQUIT and SIGABRT would leave a core file.
ulimit -c 0
start_x 2600 1700
draw new
draw bars

# 128 + s, as the shell shows for any program ended by a signal.
for sig in TERM INT HUP QUIT ABRT PIPE USR1 ALRM XFSZ RTMIN; do
    start --screen "$screen"
    [[ -n $window ]] || continue
    kill -"$sig" "$viewer"
    ends_with $((128 + $(kill -l "$sig"))) "SIG$sig"
done

# Ignored by the caller, as nohup does: the window stays until q.
trap '' HUP
start --screen "$screen"
trap - HUP
if [[ -n $window ]]; then
    kill -HUP "$viewer"
    # The window shows the next change, so the signal has been and gone.
    draw checker
    shows 1 "after an ignored SIGHUP"
    running || fail "an ignored SIGHUP ended the window"
    quit "ignored SIGHUP"
fi

# Blanked and shown again: the title says so, then no longer.
start --screen "$screen"
if [[ -n $window ]]; then
    titled "^bitpane-view$" "shown"
    draw blank
    titled "^bitpane-view: display blanked (a save in progress)$" "blanked"
    draw show
    titled "^bitpane-view$" "shown again"
    quit "blanked"
fi

# The hint that a first run makes the screen, only where it would.
hint="(the first bitpane run that draws makes the screen)"
missing="$(python3 -c 'import os; print(os.strerror(2))')"
mkdir "$work/empty"
for c in "hint|--screen|$work/empty/screen" "hint|XDG_STATE_HOME|$work/fresh" \
    "none|--screen|$work/no/such/folder/screen" "none|BITPANE_SCREEN|$work/no/such/screen"; do
    IFS='|' read -r says how where <<<"$c"
    case $how in
    --screen) start --screen "$where" ;;
    XDG_STATE_HOME) XDG_STATE_HOME=$where start ;;
    BITPANE_SCREEN) BITPANE_SCREEN=$where start ;;
    esac
    [[ -n $window ]] || continue
    if [[ $says == hint ]]; then
        titled "$missing $hint" "$how $where"
    else
        titled "$missing$" "$how $where"
    fi
    quit "$how $where"
done
[[ -e $work/fresh ]] && fail "the viewer made the default folders"

# The largest size X has, asked through the window manager and, with none,
# given by the server at once: the window is kept to a size that SDL can
# address and goes on showing the screen.
huge() {
    start --screen "$screen"
    [[ -n $window ]] || return
    xdotool windowsize "$window" 32767 32767
    until_true bash -c '! xdotool getwindowgeometry '"$window"' | grep -q "Geometry: 640x400"' ||
        fail "huge, $1: the window was never resized"
    # Back to its first size, it shows the screen dot for dot again.
    xdotool windowsize --sync "$window" 640 400
    draw checker
    shows 1 "after huge, $1"
    running || fail "huge, $1: the window ended: $(cat "$work/err")"
    quit "huge, $1"
    draw bars
}
huge "window manager"
kill "$wm"
wait "$wm" 2>/dev/null
wm=
huge "no window manager"

summary "window ends"
