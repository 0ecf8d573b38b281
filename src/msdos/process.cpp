// The process: what the host sets up before main, and its end.
#include "msdos/dos.hpp"
#include "pc98/machine.hpp"

#include <csignal>
#include <cstdlib>

namespace dos {

static constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
static struct sigaction callers[kEndingCount]; // what each was before the run

// A run ended from outside first puts right what the stand-ins changed, then
// ends by the same signal.
static void on_ending_signal(int number) {
    for (int i = 0; i < kEndingCount; ++i)
        if (kEndingSignals[i] == number && callers[i].sa_handler == SIG_IGN) return;
    restore_terminal();
    remove_incomplete_file();
    pc98::show_blanked_display();
    finish_output();
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    raise(number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// DOS has no such signals: a write past the file size limit or to a closed
// pipe is a write that fails.
__attribute__((constructor)) static void start() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction act = {};
    act.sa_handler = on_ending_signal;
    for (int number : kEndingSignals) sigaddset(&act.sa_mask, number);
    // One that the caller ignores (nohup) stays ignored. The caller's choice
    // is known before the handler can run, which ignores it in the meantime.
    for (int i = 0; i < kEndingCount; ++i)
        if (sigaction(kEndingSignals[i], &act, &callers[i]) == 0 &&
            callers[i].sa_handler == SIG_IGN)
            sigaction(kEndingSignals[i], &callers[i], nullptr);
}

void exit(int status) {
    std::exit(status); // flushes standard output and closes the streams
}

} // namespace dos
