// Every way a run ends, in one place: its own end (main returning, a fatal
// message), a signal from outside, and a screen file that it can no longer
// use. Each goes through the one cleanup below.
#include "msdos/dos.hpp"
#include "msdos/host.hpp"
#include "pc98/host.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace dos {

enum class Ending {
    kExit,       // the program's own end
    kSignal,     // a signal from outside
    kScreenLost, // the screen file cannot be used, or was cut short under the run
};

// What the stand-ins changed, put right. Safe in a signal handler.
static void put_right(Ending how) {
    restore_terminal();
    remove_incomplete_file();
    // The program's own end leaves the display as the program last set it;
    // and a screen that is gone or cut short cannot take the store.
    if (how == Ending::kSignal) pc98::show_blanked_display();
    finish_output();
}

// One English line about the screen file, then status 9. The output is out
// and the terminal's line ended first, so that the reason is a line of its
// own.
[[noreturn]] static void end_for_screen(const char *why) {
    put_right(Ending::kScreenLost);
    const char *parts[] = {"bitpane: ", pc98::screen_name(), ": ", why, "\n"};
    char line[4096 + 256];
    std::size_t n = 0;
    for (const char *part : parts) {
        std::size_t size = strlen(part);
        if (size > sizeof line - n) size = sizeof line - n;
        memcpy(line + n, part, size);
        n += size;
    }
    ssize_t ignored = ::write(STDERR_FILENO, line, n);
    (void)ignored;
    _exit(9);
}

static constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
static struct sigaction callers[kEndingCount]; // what each was before the run

// A run ended from outside first puts right what the stand-ins changed, then
// ends by the same signal.
static void on_ending_signal(int number) {
    for (int i = 0; i < kEndingCount; ++i)
        if (kEndingSignals[i] == number && callers[i].sa_handler == SIG_IGN) return;
    put_right(Ending::kSignal);
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    raise(number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A mapped page past the end of the file faults: someone cut the screen file
// short under the run. Any other fault is not ours.
static void on_bus_error(int number, siginfo_t *info, void *) {
    if (info->si_code > 0 && pc98::is_screen(info->si_addr))
        end_for_screen("cut short while in use");
    signal(number, SIG_DFL); // not ours: the fault comes again and ends the run
    if (info->si_code <= 0) raise(number);
}

static void at_exit() {
    put_right(Ending::kExit);
}

void hold_ending_signals(bool hold) {
    static sigset_t before; // the caller's own mask is put back as it was
    if (!hold) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : kEndingSignals) sigaddset(&ending, number);
    sigprocmask(SIG_BLOCK, &ending, &before);
}

void start_run() {
    // DOS has no such signals: a write past the file size limit or to a
    // closed pipe is a write that fails.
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
    struct sigaction bus = {};
    bus.sa_sigaction = on_bus_error;
    bus.sa_flags = SA_SIGINFO;
    sigfillset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, nullptr);
    pc98::set_screen_fault(end_for_screen);
    atexit(at_exit);
}

} // namespace dos
