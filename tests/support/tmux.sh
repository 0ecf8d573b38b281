# Sourced by the tests that run bitpane in tmux panes. Sets work, a folder
# of the test's own, and socks, the folder of the tmux servers' sockets
# (NAME.sock, a server each); every server is ended and both folders are
# removed on the way out.
if ! command -v tmux >/dev/null; then
    echo "tmux is needed for this test"
    exit 77
fi
work=$(mktemp -d)
# A socket's path has room for about 100 bytes; a deep build folder has not.
socks=$work
[ ${#work} -le 80 ] || socks=$(mktemp -d /tmp/bitpane-tmux.XXXXXX)
trap 'for s in "$socks"/*.sock; do tmux -S "$s" kill-server 2>/dev/null; done; rm -rf "$work" "$socks"' EXIT
