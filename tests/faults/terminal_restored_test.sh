#!/bin/sh
# The terminal is restored after every key read, also when the run ends on
# Escape or on a fatal message right after the key. Runs bitpane /k in a
# tmux pane and compares stty -g before and after.
#   terminal_restored_test.sh BITPANE
set -u
bitpane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# Each case gets a tmux server of its own, on a socket of its own: a new
# server on the socket of one that is still going away fails.
. "$(dirname "$0")/../support/tmux.sh"
dir=$work
failed=0
n=0

fail() {
    echo "FAIL: $case: $*"
    failed=1
    ok=0
}

# Polls a shell condition every 0.1 s, for at least a minute.
wait_until() {
    i=0
    until eval "$1"; do
        i=$((i + 1))
        [ $i -gt 600 ] && return 1
        sleep 0.1
    done
}

# The tmux server of case n; the folders' names may hold blanks.
tmux_n() { tmux -S "$socks/tmux-$n.sock" -f /dev/null "$@"; }

# The names bitpane has echoed so far, one a line in the pane.
echoes() { tmux_n capture-pane -p -t run | grep -c '^\['; }
raw() { [ "$(stty -F "$tty" -g 2>/dev/null)" != "$(cat "$dir/before")" ]; }

printf '#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n   0x01}; ' >"$dir/a.xbm"
cp "$dir/a.xbm" "$dir/b.xbm"

# case | shell commands before the run | arguments | keys | status
# A key is a tmux key name; !SIG sends the signal to the program instead.
while IFS='|' read -r case pre args keys status; do
    ok=1
    rm -f "$dir/before" "$dir/after" "$dir/status" "$dir/screen" "$dir/pid"
    # Each file appears whole, under its own name only when complete.
    cat >"$dir/run.sh" <<RUN
ulimit -c 0
stty -g >before.new && mv before.new before
$pre
BITPANE_SCREEN="$dir/screen" sh -c 'echo \$\$ >pid.new && mv pid.new pid && exec "\$0" $args' "$bitpane"
echo \$? >status
stty -g >after.new && mv after.new after
sleep 60
RUN
    n=$((n + 1))
    tmux_n new-session -d -s run -x 80 -y 24 -c "$dir" "sh run.sh"
    tty=$(tmux_n display-message -p -t run '#{pane_tty}')
    wait_until '[ -s "$dir/before" ] && [ -s "$dir/pid" ]' || fail "the run did not start"
    # A key is sent only while the program waits for it: after the echo of
    # every picture so far, with the terminal raw. A signal takes no key.
    taken=0
    for key in $keys; do
        wait_until '[ "$(echoes)" -gt $taken ] && raw' ||
            fail "no wait for key $((taken + 1)) (terminal raw, $((taken + 1)) names echoed)"
        case $key in
        !*) kill -"${key#!}" "$(cat "$dir/pid")" ;;
        *)
            tmux_n send-keys -t run "$key"
            taken=$((taken + 1))
            ;;
        esac
    done
    if wait_until '[ -e "$dir/after" ]'; then
        [ "$(cat "$dir/status")" = "$status" ] || fail "status $(cat "$dir/status"), not $status"
        [ "$(cat "$dir/before")" = "$(cat "$dir/after")" ] ||
            fail "stty -g was $(cat "$dir/before"), is $(cat "$dir/after")"
    else
        fail "the run did not end; the screen shows:"
        tmux_n capture-pane -p -t run
    fi
    tmux_n kill-server 2>/dev/null
    [ $ok = 1 ] && echo "ok: $case"
done <<'CASES'
Escape after the first picture||/k a b|Escape|0
a key, then the next file is missing||/k a missing|x|6
keys to the end||/k a b|x Up|0
an arrow key, then Escape||/k a b a|Down Escape|0
ended by SIGTERM while waiting||/k a b|!TERM|143
ended by SIGHUP while waiting||/k a b|!HUP|129
ended by SIGINT while waiting||/k a b|!INT|130
ended by SIGQUIT while waiting||/k a b|!QUIT|131
SIGHUP ignored (nohup) stays ignored|trap '' HUP|/k a|!HUP x|0
CASES
exit $failed
