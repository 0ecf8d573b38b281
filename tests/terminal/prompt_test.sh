#!/usr/bin/env bash
# What a user sees in a terminal after a run: the next prompt starts on a
# line of its own, as it does after a DOS program, whatever the run printed
# last (a usage text, an echoed name, a message).
set -u
bitpane=$1
# Each case gets a tmux server of its own.
. "$(dirname "$0")/../support/tmux.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n   0x01};\n' >"$work/a.xbm"

# Each case runs in a fresh pane, then prints a prompt of its own; the pane
# must show the prompt at the start of a line.
n=0
check() {
    local what=$1 command=$2
    n=$((n + 1))
    local sock=$socks/$n.sock
    tmux -u -S "$sock" -f /dev/null new-session -d -x 120 -y 30 \
        "cd '$work' && export LANG=C.UTF-8 LC_ALL=C.UTF-8 BITPANE_SCREEN='$work/screen';
         $command < /dev/null; printf 'PROMPT%s$' $n; touch done.$n; sleep 60"
    for _ in $(seq 600); do
        [ -e "$work/done.$n" ] && tmux -S "$sock" capture-pane -p | grep -qF "PROMPT$n\$" && break
        sleep 0.1
    done
    local pane
    pane=$(tmux -S "$sock" capture-pane -p)
    if ! grep -qF "PROMPT$n\$" <<<"$pane"; then
        fail "$what: the prompt never showed"
    elif ! grep -qx "PROMPT$n\\$" <<<"$pane"; then
        fail "$what: the prompt is glued to the output: $(grep -F "PROMPT$n" <<<"$pane")"
    fi
    # One line end, not two: no empty line before the prompt.
    if grep -qx "PROMPT$n\\$" <<<"$pane" && [ -z "$(grep -B1 -x "PROMPT$n\\$" <<<"$pane" | head -n 1)" ]; then
        fail "$what: an empty line before the prompt"
    fi
    [ "$failures" -eq 0 ] || printf '%s\n' "$pane"
}

check "short usage" "'$bitpane' '/?'"
check "a load" "'$bitpane' a"
check "a fatal message" "'$bitpane' missing"
check "a save" "'$bitpane' /s shot 8 1"

if [ "$failures" -eq 0 ]; then echo "prompt test passed"; fi
exit $((failures > 0))
