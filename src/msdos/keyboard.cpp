// The keyboard: one key from standard input, without echo. On a terminal the
// line discipline is switched off for the read, and a key that sends an
// escape sequence is taken whole and reads as 0.
#include "common/signals.hpp"
#include "msdos/dos.hpp"
#include "msdos/host.hpp"
#include "pc98/host.hpp"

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

static termios saved, raw;
static volatile sig_atomic_t raw_mode; // the terminal is in raw mode now
static volatile sig_atomic_t waiting;  // a key wait on the terminal is under way

// Bytes read from the terminal but not yet taken as keys (type-ahead).
static unsigned char pending[64];
static int pending_start, pending_end;

// Also called when a signal ends the run while the terminal is raw.
void restore_terminal() {
    if (raw_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raw_mode = 0;
}

// Raw mode for the key wait, when the run has the terminal: one continued
// in the background leaves it to the shell, and takes it when it is brought
// to the foreground.
static void enter_raw() {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    raw_mode = 0;
    if (foreground != -1 && foreground != getpgrp()) return;
    arm_ending(); // a run ended from outside gives the terminal back
    // Noted before the change, so that a signal in between puts it back;
    // putting back a terminal that never went raw does no harm.
    raw_mode = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) raw_mode = 0;
}

// Stopped during a key wait: the terminal is given back as it was found
// while the run is stopped.
static void on_stop(int number) {
    int saved_errno = errno;
    restore_terminal();
    struct sigaction ours;
    sigaction(number, nullptr, &ours);
    bitpane::raise_by_default(number); // stops here until continued
    sigaction(number, &ours, nullptr);
    // An orphaned process group is not stopped at all: the wait goes on.
    if (waiting && !raw_mode) enter_raw();
    errno = saved_errno;
}

// Continued, also after a SIGSTOP, which no handler sees and after which the
// shell may have set the terminal its own way: raw again, so that the key
// after fg is read at once.
static void on_continue(int) {
    int saved_errno = errno;
    if (waiting) enter_raw();
    errno = saved_errno;
}

static void watch_job_control() {
    static bool done;
    if (done) return;
    done = true;
    struct sigaction act = {}, before;
    act.sa_flags = SA_RESTART;
    sigfillset(&act.sa_mask);
    act.sa_handler = on_stop;
    // One that the caller ignores stays ignored.
    static const int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};
    for (int number : kStops)
        if (sigaction(number, &act, &before) == 0 && before.sa_handler == SIG_IGN)
            sigaction(number, &before, nullptr);
    act.sa_handler = on_continue;
    sigaction(SIGCONT, &act, nullptr);
}

// Waits for input, also on a descriptor left in non-blocking mode by
// another program that shares it: "try again" is not the end of input.
static ssize_t read_key(void *into, std::size_t size) {
    for (;;) {
        ssize_t n = read(STDIN_FILENO, into, size);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        if (errno != EINTR) {
            pollfd p = {STDIN_FILENO, POLLIN, 0};
            poll(&p, 1, -1);
        }
    }
}

static int read_byte(int timeout_ms) {
    if (pending_start < pending_end) return pending[pending_start++];
    if (timeout_ms >= 0) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return -1;
    }
    ssize_t n = read_key(pending, sizeof pending);
    if (n <= 0) return -1;
    pending_start = 1;
    pending_end = static_cast<int>(n);
    return pending[0];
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
    watch_job_control();
    raw = saved;
    cfmakeraw(&raw);
    raw.c_oflag = saved.c_oflag; // keep output as it was: CR LF is ours
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    waiting = 1;
    enter_raw();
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
    waiting = 0;
    restore_terminal();
    return key < 0 ? kEndOfInput : key;
}

static int key() {
    if (tcgetattr(STDIN_FILENO, &saved) == 0) return terminal_key();
    unsigned char c;
    return read_key(&c, 1) == 1 ? c : kEndOfInput;
}

int getch() {
    flush_console(); // whoever answers the wait sees what came before it
    int k = key();
    pc98::follow_screen(); // the screen file may have been deleted meanwhile
    return k;
}

} // namespace dos
