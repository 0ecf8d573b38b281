#!/bin/sh
# The terminal is restored after every key read, also when the run ends on
# Escape or on a fatal message right after the key. Runs bitpane /k in a
# tmux pane and compares stty -g before and after.
#   terminal_test.sh BITPANE
set -u
if ! command -v tmux >/dev/null; then
    echo "tmux is needed for this test"
    exit 77
fi
bitpane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d /tmp/bitpane-tty.XXXXXX)
socket=bitpane-test-$$
tmux="tmux -L $socket -f /dev/null"
trap '$tmux kill-server 2>/dev/null; rm -rf "$dir"' EXIT
failed=0

fail() {
    echo "FAIL: $case: $*"
    failed=1
    ok=0
}

# Waits up to 10 s for a file to appear.
wait_for() {
    i=0
    while [ ! -e "$1" ]; do
        i=$((i + 1))
        [ $i -gt 100 ] && return 1
        sleep 0.1
    done
}

printf '#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n   0x01}; ' >"$dir/a.xbm"
cp "$dir/a.xbm" "$dir/b.xbm"

# case | shell commands before the run | arguments | keys | status
# A key is a tmux key name; !SIG sends the signal to the program instead.
while IFS='|' read -r case pre args keys status; do
    ok=1
    rm -f "$dir/before" "$dir/after" "$dir/status" "$dir/screen" "$dir/pid"
    cat >"$dir/run.sh" <<RUN
ulimit -c 0
stty -g >before
$pre
BITPANE_SCREEN=$dir/screen sh -c 'echo \$\$ >pid; exec $bitpane $args'
echo \$? >status
stty -g >after
sleep 30
RUN
    $tmux new-session -d -s run -x 80 -y 24 -c "$dir" "sh run.sh"
    tty=$($tmux display-message -p '#{pane_tty}')
    for key in $keys; do
        # The key is taken only while the program waits: the terminal is raw.
        i=0
        while [ "$(stty -F "$tty" -g 2>/dev/null)" = "$(cat "$dir/before" 2>/dev/null)" ]; do
            i=$((i + 1))
            [ $i -gt 100 ] && break
            sleep 0.1
        done
        [ $i -gt 100 ] && fail "the terminal never went raw for a key"
        case $key in
        !*) kill -"${key#!}" "$(cat "$dir/pid")" ;;
        *) $tmux send-keys -t run "$key" ;;
        esac
        sleep 0.2
    done
    if wait_for "$dir/after"; then
        sleep 0.1
        [ "$(cat "$dir/status")" = "$status" ] || fail "status $(cat "$dir/status"), not $status"
        [ "$(cat "$dir/before")" = "$(cat "$dir/after")" ] ||
            fail "stty -g was $(cat "$dir/before"), is $(cat "$dir/after")"
    else
        fail "the run did not end; the screen shows:"
        $tmux capture-pane -p -t run
    fi
    $tmux kill-session -t run 2>/dev/null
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
