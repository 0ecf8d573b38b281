#!/usr/bin/env bash
# Runs bitpane in a real terminal (tmux) under a UTF-8 locale: messages must
# read as Japanese, keys must be taken without echo, and the terminal must be
# as it was after every key read.
set -u
bitpane=$1
# Each run gets a tmux server of its own.
. "$(dirname "$0")/../support/tmux.sh"
sock=
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n   0x01};   \n' > "$work/a.xbm"
cp "$work/a.xbm" "$work/b.xbm"

# Starts a command in a fresh pane; its output and the terminal settings
# before and after go to files of the given name.
start() {
    local name=$1; shift
    [ -n "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null
    sock="$socks/$name.sock"
    tmux -u -S "$sock" -f /dev/null new-session -d -x 100 -y 20 \
        "cd '$work' && export LANG=C.UTF-8 LC_ALL=C.UTF-8 BITPANE_SCREEN='$work/screen';
         stty -g > $name.new && mv $name.new $name.before; $* ; echo \"status=\$?\" > $name.status;
         stty -g > $name.new && mv $name.new $name.after; sleep 60"
    tty=$(tmux -S "$sock" display-message -p '#{pane_tty}')
    current=$name
}

pane() { tmux -S "$sock" capture-pane -p -J; }

# Waits until the pane shows the text, for at least a minute.
wait_for() {
    for _ in $(seq 600); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "pane never showed '$1'"; pane; return 1
}

wait_status() {
    for _ in $(seq 600); do
        [ -s "$work/$1.status" ] && [ -s "$work/$1.after" ] && return 0
        sleep 0.1
    done
    fail "$1 did not end"; return 1
}

# Sends a key once the program waits for one: the terminal is raw. A key
# sent before would be echoed by the terminal itself.
key() {
    for _ in $(seq 600); do
        if [ -s "$work/$current.before" ] &&
            [ "$(stty -F "$tty" -g 2>/dev/null)" != "$(cat "$work/$current.before")" ]; then
            tmux -S "$sock" send-keys "$1"
            return 0
        fi
        sleep 0.1
    done
    fail "$current: the terminal never went raw for the key $1"
}

same_terminal() {
    cmp -s "$work/$1.before" "$work/$1.after" || fail "$1: terminal settings changed"
}

# A key, an arrow key (one key, not Escape), then a missing file: the message
# shows as Japanese, and neither key is echoed.
start keys "'$bitpane' /k a b b missing"
wait_for "[a]"
key z
wait_for "[b]"
key Up
for _ in $(seq 600); do [ "$(pane | grep -cF '[b]')" -ge 2 ] && break; sleep 0.1; done
[ "$(pane | grep -cF '[b]')" -ge 2 ] || fail "keys: the arrow key was not taken as a key"
pane | grep -q z && fail "keys: the key was echoed"
pane | grep -qF '[A' && fail "keys: the arrow key's sequence leaked"
key x
wait_for "ファイルがないみたいです。はい☆ミ"
wait_status keys
grep -qx "status=6" "$work/keys.status" || fail "keys: $(cat "$work/keys.status")"
same_terminal keys

# Escape ends the run right after the read.
start escape "'$bitpane' /k a b"
wait_for "[a]"
key Escape
wait_status escape
grep -qx "status=0" "$work/escape.status" || fail "escape: $(cat "$work/escape.status")"
pane | grep -qF "[b]" && fail "escape: b was loaded"
same_terminal escape

# The long usage text reads as Japanese too.
start usage "'$bitpane' /h"
wait_for "「はい☆ミ」"
wait_for "(o)(o) 「簡単ですね」"

if [ "$failures" -eq 0 ]; then echo "terminal test passed"; fi
exit $((failures > 0))
