#!/bin/bash
# How the window of bitpane-view ends and what its title explains, on a
# private X server: a signal that ends programs ends it by that signal,
# Ctrl-C in its terminal too (one the caller ignores stays ignored); the
# title says when the display is blanked, and gives the hint that the first
# run makes the screen only where that run would; a size past what SDL can
# address, given by the window manager or by X itself, does not end it.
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

# Ctrl-C in the terminal it was started from, through a real pty. The
# shell in the pane ignores SIGINT and so lives to write down the status;
# the viewer gets SIGINT back, as it would in a terminal of its own.
if command -v tmux >/dev/null; then
    rm -f "$work/ctrl-c.pid" "$work/ctrl-c"
    tmux -S "$work/tmux.sock" -f /dev/null new-session -d -x 80 -y 24 \
        "trap '' INT; sh -c 'echo \$\$ >\"\$1\".pid; exec env --default-signal=INT DISPLAY=\"\$2\" \"\$3\" --screen \"\$4\"' \
            _ '$work/ctrl-c' '$DISPLAY' '$view' '$screen'; echo \$? >'$work/ctrl-c'"
    until_true test -s "$work/ctrl-c.pid"
    viewer=$(cat "$work/ctrl-c.pid" 2>/dev/null)
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "${viewer:-0}" 2>/dev/null | head -n1)
    if [[ -n $window ]]; then
        tmux -S "$work/tmux.sock" send-keys C-c
        until_true test -s "$work/ctrl-c" || fail "Ctrl-C: the window did not end"
        [[ $(cat "$work/ctrl-c" 2>/dev/null) == 130 ]] ||
            fail "Ctrl-C: status $(cat "$work/ctrl-c" 2>/dev/null), want 130"
    else
        fail "Ctrl-C: no window in the terminal"
    fi
    viewer=
    tmux -S "$work/tmux.sock" kill-server 2>/dev/null
else
    fail "tmux is needed (scripts/setup test)"
fi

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
