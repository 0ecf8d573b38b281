// The keyboard: one key from standard input, without echo. On a terminal the
// line discipline is switched off for the read, and a key that sends an
// escape sequence is taken whole and reads as 0.
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace dos {

static constexpr int kEndOfInput = 0x1A;
static constexpr int kEscape = 0x1B;
static constexpr int kSequenceWaitMs = 30; // the rest of a sequence follows within this

static termios saved;
static volatile sig_atomic_t raw_mode;

// Bytes read from the terminal but not yet taken as keys (type-ahead).
static unsigned char pending[64];
static int pending_start, pending_end;

// Also called when a signal ends the run while the terminal is raw.
void restore_terminal() {
    if (raw_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raw_mode = 0;
}

static int read_byte(int timeout_ms) {
    if (pending_start < pending_end) return pending[pending_start++];
    if (timeout_ms >= 0) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return -1;
    }
    for (;;) {
        ssize_t n = read(STDIN_FILENO, pending, sizeof pending);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        pending_start = 1;
        pending_end = static_cast<int>(n);
        return pending[0];
    }
}

// After ESC: the rest of a CSI or SS3 sequence, or an Alt-prefixed key.
static void take_sequence(int second) {
    if (second != '[' && second != 'O') return;
    int c = read_byte(kSequenceWaitMs);
    if (second != '[') return;
    if (c == '[') { // the Linux console's F1 to F5: ESC [ [ A to E
        read_byte(kSequenceWaitMs);
        return;
    }
    while (c >= 0x20 && c < 0x40) c = read_byte(kSequenceWaitMs); // parameters
}

static int terminal_key() {
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_oflag = saved.c_oflag; // keep output as it was: CR LF is ours
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_mode = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = read_byte(-1);
    if (key == kEscape) {
        int second = read_byte(kSequenceWaitMs);
        if (second == kEscape)
            --pending_start; // Escape pressed twice: the second is the next key
        else if (second >= 0) {
            take_sequence(second);
            key = 0;
        }
    }
    restore_terminal();
    return key < 0 ? kEndOfInput : key;
}

int getch() {
    flush_console(); // whoever answers the wait sees what came before it
    if (tcgetattr(STDIN_FILENO, &saved) == 0) return terminal_key();
    unsigned char c;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? c : kEndOfInput;
    }
}

} // namespace dos
