#!/bin/bash
# The window of bitpane-view on a private X server with a small window
# manager: it shows what --png writes and follows the screen file as a
# monitor does (no screen yet, one deleted, put back, cut short or renamed
# over), keeps the picture's shape when resized and full screen, writes
# screenshots, redraws when mapped again, lets the screen saver come, and
# ends on q, Escape and the close button (signals: window_ends_test.sh).
# Over time it holds no more descriptors than at first, none to a screen
# it let go of, and maps none; it draws again when its renderer was reset
# (RESET_RENDERER, a library preloaded to stand for one).
# usage: window_test.sh BITPANE_VIEW RESET_RENDERER
set -u
view=$1
reset_renderer=$2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/window_lib.sh"

start_x 2600 1700

# A file at the screen's name that is no screen file is opened and closed
# again on every frame; a thousand frames later (a frame ends in a sleep,
# which the kernel counts as a switch the viewer made) it holds no more
# descriptors than at first. It comes first: a viewer that is only slow
# fails here within a minute.
switches() { sed -n 's/^voluntary_ctxt_switches:\s*//p' "/proc/$viewer/status"; }
draw new
draw bars
printf 'PC98VRAX' | dd of="$screen" conv=notrunc status=none
start --screen "$screen"
titled "wrong magic" "not a screen file"
held=$(descriptors)
since=$(switches)
frames_past() { (($(switches) >= since + 1000)); }
for _ in $(seq 1200); do
    frames_past && break
    in_budget
    sleep 0.05
done
frames_past || fail "not a screen file: not a thousand frames in a minute"
(($(descriptors) <= held)) || fail "not a screen file: $(descriptors) descriptors open, $held at first"
quit "not a screen file"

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
    quit "first picture"
fi

# As a user starts it, with no video driver named: it finds the X display
# itself and says nothing.
unset SDL_VIDEODRIVER
runtime=${XDG_RUNTIME_DIR-}
unset XDG_RUNTIME_DIR
start --screen "$screen" --scale 1
shows 1 "no video driver named"
[[ ! -s $work/err ]] || fail "no video driver named: $(cat "$work/err")"
quit "no video driver named"
export SDL_VIDEODRIVER=x11
[[ -z $runtime ]] || export XDG_RUNTIME_DIR=$runtime

# Scaled, with the screen named by the environment; Escape ends it.
BITPANE_SCREEN=$screen start --scale 2
if [[ -n $window ]]; then
    shows 2 "scale 2"
    press Escape
    ends_with 0 "Escape"
fi

start --screen "$screen" --scale=3
if [[ -n $window ]]; then
    shows 3 "scale 3"
    python3 "$here/x11.py" close "$window"
    ends_with 0 "close button"
fi

# The monitor's 4:3 shape, as the PNG has it; and --png with --scale is
# what the window shows.
start --screen "$screen" --aspect --scale 2
if [[ -n $window ]]; then
    shows_png "aspect, scale 2" --aspect --scale 2
    draw checker
    shows_png "aspect, after new planes" --aspect --scale=2
    quit "aspect"
fi
start --screen "$screen" --scale 3
if [[ -n $window ]]; then
    shows_png "scale 3 against --png --scale 3" --scale 3
    quit "scale 3"
fi

# A monitor stays on. No screen file at first: black, the reason in the
# title, and the file is not made; the first run that draws is shown.
draw bars
cp "$screen" "$work/bars"
draw checker
cp "$screen" "$work/checker"
rm "$screen"
start --screen "$screen"
if [[ -n $window ]]; then
    titled "$screen: No such file" "no screen yet"
    shows_black 640 400 "no screen yet"
    [[ -e $screen ]] && fail "no screen yet: the viewer made it"
    draw new
    draw bars
    shows 1 "the first run drew"
    titled "^bitpane-view$" "the first run drew"

    # Deleted, then made again.
    rm "$screen"
    titled "No such file" "deleted"
    shows_black 640 400 "deleted"
    holds "$screen (deleted)" && fail "deleted: the viewer still holds the screen"
    cp "$work/checker" "$screen"
    shows 1 "made again"
    titled "^bitpane-view$" "made again"

    # Another screen renamed over it, the old one kept under another name.
    cp "$work/bars" "$work/new"
    ln "$screen" "$work/old"
    mv "$work/new" "$screen"
    shows 1 "renamed over"
    # The old one's name went with the rename, as the kernel sees it.
    holds "$screen (deleted)" && fail "renamed over: the viewer still holds the old screen"

    # Cut short, then written back in place, as cp does.
    truncate -s 1000 "$screen"
    titled "wrong size" "cut short"
    shows_black 640 400 "cut short"
    cp "$work/checker" "$screen"
    shows 1 "copied back"

    # Grown, then cut back to its size.
    truncate -s 200000 "$screen"
    titled "wrong size" "grown"
    shows_black 640 400 "grown"
    truncate -s "$(stat -c %s "$work/checker")" "$screen"
    shows 1 "cut back"

    # Not a screen file at all, then one again.
    printf 'no screen' >"$screen"
    titled "wrong size" "not a screen"
    cp "$work/bars" "$screen"
    shows 1 "a screen again"

    # A FIFO in its place is never opened: a writer that waits for a reader
    # goes on waiting.
    rm "$screen"
    mkfifo "$screen"
    titled "not a regular file" "a FIFO"
    shows_black 640 400 "a FIFO"
    timeout 2 bash -c 'echo x >"$1"' _ "$screen" 2>/dev/null
    [[ $? == 124 ]] || fail "a FIFO: the viewer opened it, and a writer got through"
    rm "$screen"
    cp "$work/bars" "$screen"
    shows 1 "after the FIFO"
    running || fail "the monitor ended: $(cat "$work/err")"
    quit "monitor"
fi
[[ -s $work/err ]] && fail "the monitor wrote on stderr: $(cat "$work/err")"

# Viewers that start while screens are copied over the file in a loop: each
# shows and follows it while many copies are made, and ends when closed.
cp "$work/checker" "$screen"
rm -f "$work/copies"
python3 "$here/screen.py" "$screen" churn "$work/bars" "$work/checker" "$work/copies" &
churner=$!
copies() { [[ -s $work/copies ]] && (($(cat "$work/copies") >= $1)); }
for i in $(seq 10); do
    until_true test -s "$work/copies" || fail "churn: no copies made"
    seen=$(cat "$work/copies")
    start --screen "$screen"
    [[ -n $window ]] || continue
    held=$(descriptors)
    until_true copies $((seen + 100)) || fail "churn $i: the copies stopped"
    running || { fail "churn $i: the viewer ended: $(cat "$work/err")"; continue; }
    # The screen is read, never mapped, and what it let go of is closed.
    mapped=$(grep -c -F "$screen" "/proc/$viewer/maps")
    ((mapped == 0)) || fail "churn $i: $mapped mappings of the screen"
    (($(descriptors) <= held + 1)) || fail "churn $i: $(descriptors) descriptors open, $held at first"
    quit "churn $i"
    [[ -s $work/err ]] && fail "churn $i: stderr is: $(cat "$work/err")"
done
kill "$churner"
wait "$churner" 2>/dev/null
churner=
cp "$work/checker" "$screen" # the copy it was killed in may be cut short

# Resized: the picture keeps its shape at the largest size that fits, on
# black borders.
start --screen "$screen"
if [[ -n $window ]]; then
    xdotool windowsize --sync "$window" 1280 1000
    sized 1280x1000 "resized"
    want 2
    matches "resized to 1280 x 1000" 1280x800+0+100
    black 1280x100+0+0 "resized, above"
    black 1280x100+0+900 "resized, below"
    xdotool windowsize --sync "$window" 2000 400
    sized 2000x400 "resized wide"
    want 1
    matches "resized to 2000 x 400" 640x400+680+0
    black 680x400+0+0 "resized wide, left"
    black 680x400+1320+0 "resized wide, right"
    quit "resized"
fi
start --screen "$screen" --aspect
if [[ -n $window ]]; then
    xdotool windowsize --sync "$window" 1600 960
    sized 1600x960 "aspect, resized"
    want 2 --aspect
    matches "aspect, resized to 1600 x 960" 1280x960+160+0
    black 160x960+0+0 "aspect, resized, left"
    black 160x960+1440+0 "aspect, resized, right"
    quit "aspect, resized"
fi

# F12 twice: two new screenshots as --png writes them with the same options,
# each named in the title; files already there under the names of the next
# half minute are left alone, and the shots take the next free names.
mkdir "$work/shots"
(cd "$work/shots" && exec "$view" --screen "$screen" --scale 2 --aspect >"$work/out" 2>"$work/err") &
viewer=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n1)
if [[ -n $window ]]; then
    now=$(date +%s)
    for s in $(seq 0 30); do
        echo kept >"$work/shots/bitpane-$(date -d "@$((now + s))" +%Y%m%d-%H%M%S).png"
    done
    press F12
    titled "wrote bitpane-" "first screenshot"
    first=$(xdotool getwindowname "$window" | sed 's/^bitpane-view: wrote //')
    press F12
    until_true bash -c '[[ $(xdotool getwindowname '"$window"') == *wrote* && $(xdotool getwindowname '"$window"') != *"'"$first"'" ]]' ||
        fail "second screenshot: title is $(xdotool getwindowname "$window")"
    second=$(xdotool getwindowname "$window" | sed 's/^bitpane-view: wrote //')
    want 1 --scale 2 --aspect
    for f in "$first" "$second"; do
        [[ $f =~ ^bitpane-[0-9]{8}-[0-9]{6}-[0-9]+\.png$ ]] || fail "screenshot name, not the next free one: $f"
        ae=$(/usr/bin/compare -metric AE "$work/want.png" "$work/shots/$f" null: 2>&1)
        [[ $ae == 0 ]] || fail "screenshot $f differs from --png in ${ae} dots"
    done
    [[ $(grep -l '^kept$' "$work/shots"/* | wc -l) == 31 ]] || fail "a screenshot wrote over a file"
    [[ $(ls "$work/shots" | wc -l) == 33 ]] || fail "screenshots: $(ls "$work/shots")"
    quit "screenshots"
else
    fail "no window for the screenshots: $(cat "$work/err")"
fi

# Unmapped and mapped again, the window is drawn again; the screen saver
# comes while a viewer is open.
start --screen "$screen"
if [[ -n $window ]]; then
    xdotool windowunmap --sync "$window"
    xdotool windowmap --sync "$window"
    shows 1 "mapped again"
    python3 "$here/x11.py" saver 10 || fail "the viewer held the screen saver off"
    quit "screen saver"
fi

# Full screen, and back, on a display of 1280 x 1024: the picture twice its
# size, between black bands.
start_x 1280 1024
full() {
    sized 1280x1024 "$1"
    want 2
    matches "$1" 1280x800+0+112
    black 1280x112+0+0 "$1, above"
    black 1280x112+0+912 "$1, below"
}
start --screen "$screen" --fullscreen
if [[ -n $window ]]; then
    full "--fullscreen"
    press F11
    sized 640x400 "F11 back"
    shows 1 "F11 back"
    press alt+Return
    full "Alt+Enter"
    press alt+Return
    sized 640x400 "Alt+Enter back"
    press F11
    full "F11"
    quit "full screen"
fi

# Maximised by the window manager: as large as the display, the picture
# twice its size between black bands, as in full screen.
start --screen "$screen"
if [[ -n $window ]]; then
    python3 "$here/x11.py" maximise "$window"
    full "maximised"
    quit "maximised"
fi

# --scale 4 on this display: the largest scale that it shows whole.
start --screen "$screen" --scale 4
if [[ -n $window ]]; then
    sized 1280x800 "--scale 4 on 1280 x 1024"
    shows 2 "--scale 4 on 1280 x 1024"
    quit "--scale 4"
fi

# The smallest size the window takes is a quarter of the picture each way;
# made larger again, it shows the picture.
start --screen "$screen"
xdotool windowsize "$window" 10 10
sized 160x100 "smallest"
xdotool windowsize "$window" 640 400
sized 640x400 "grown back"
shows 1 "grown back"
quit "smallest"

# Where the display does not say what part of it may be used (a work area
# of no size), the first size is the one asked for.
workarea=$(xprop -root _NET_WORKAREA | sed -n 's/.* = //p')
xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,0,0
start --screen "$screen" --scale 2
sized 1280x800 "no usable area known"
shows 2 "no usable area known"
quit "no usable area known"
if [[ -n $workarea ]]; then
    xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA "$workarea"
else
    xprop -root -remove _NET_WORKAREA
fi

# What the renderer held is lost (painted over by another client, with no
# expose to tell the window) and the renderer reset, of its targets or its
# whole device: the window draws the picture again. The library reaches
# the window through the exec of its program.
shows_now() {
    shot && [[ $(/usr/bin/compare -metric AE "$work/want.png" "$work/shot.png" null: 2>&1) == 0 ]]
}
painted() { ! shows_now; }
cp "$work/checker" "$screen"
# ld.so splits LD_PRELOAD at blanks: the library by its name alone, its
# folder in LD_LIBRARY_PATH, which no blank splits.
RESET_RENDERER=$work/reset LD_LIBRARY_PATH=$(dirname "$reset_renderer") \
    LD_PRELOAD=$(basename "$reset_renderer") start --screen "$screen"
shows 1 "before a reset"
for what in targets device; do
    python3 "$here/x11.py" paint "$window"
    until_true painted || fail "painted over: the window still shows the picture"
    echo "$what" >"$work/reset.new"
    mv "$work/reset.new" "$work/reset"
    shows 1 "after a reset of the $what"
done
quit "renderer reset"

# F12 in an empty folder: the first name, bitpane-YYYYMMDD-HHMMSS.png, the
# mode that the umask leaves of 0666; with that name of the second taken,
# the next shot takes -2.
stamp() { date -d "@$1" +%Y%m%d-%H%M%S; }
shot_name() { xdotool getwindowname "$window" | sed -n 's/^bitpane-view: wrote //p'; }
# Whether screenshot $1 is bitpane-STAMP$2.png for a second from $3 to $4,
# the picture as --png writes it, of mode 664 (umask 002).
shot_is() {
    local t named=
    for ((t = $3; t <= $4; t++)); do
        [[ $1 == "bitpane-$(stamp "$t")$2.png" ]] && named=1
    done
    [[ -n $named ]] || fail "screenshot named '$1', want bitpane-$(stamp "$3")$2.png"
    local mode ae
    mode=$(stat -c %a "$work/named/$1")
    [[ $mode == 664 ]] || fail "screenshot $1: mode $mode under umask 002, want 664"
    ae=$(/usr/bin/compare -metric AE "$work/want.png" "$work/named/$1" null: 2>&1)
    [[ $ae == 0 ]] || fail "screenshot $1 differs from --png in $ae dots"
}
mkdir "$work/named"
(cd "$work/named" && umask 002 && exec "$view" --screen "$screen" >"$work/out" 2>"$work/err") &
viewer=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n1)
[[ -n $window ]] || fail "no window for the screenshot names"
want 1
from=$(date +%s)
press F12
titled "wrote bitpane-" "screenshot in an empty folder"
first=$(shot_name)
shot_is "$first" "" "$from" "$(date +%s)"
from=$(date +%s)
for s in $(seq 0 30); do
    name=$work/named/bitpane-$(stamp $((from + s))).png
    [[ -e $name ]] || echo kept >"$name"
done
press F12
other_shot() { [[ -n $(shot_name) && $(shot_name) != "$first" ]]; }
until_true other_shot || fail "second screenshot: title is $(xdotool getwindowname "$window")"
shot_is "$(shot_name)" "-2" "$from" "$(date +%s)"
quit "screenshot names"

# --scale 3 on a display that shows only scale 1 whole: the picture at
# scale 1, dot for dot.
start_x 1000 700
start --screen "$screen" --scale 3
sized 640x400 "--scale 3 on 1000 x 700"
shows 1 "--scale 3 on 1000 x 700"
quit "--scale 3 on 1000 x 700"

# On a display smaller than the picture, the first size is the largest of
# the picture's shape that the display shows whole.
start_x 400 300
start --screen "$screen" --aspect
sized 400x300 "--aspect on 400 x 300"
quit "--aspect on 400 x 300"
start_x 300 400
start --screen "$screen"
sized 300x187 "on 300 x 400"
quit "on 300 x 400"

summary window
