// Every way a run ends, in one place: its own end (main returning, a fatal
// message), a signal from outside, and a screen file that it can no longer
// use. Each goes through the one cleanup below.
#include "common/ending_signals.hpp"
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

static sigset_t ending; // every signal that ends a run by default, but SIGPIPE and SIGXFSZ
static struct sigaction callers[NSIG]; // what each was before the run

// A fault of the run's own code that comes again when the handler returns,
// because the instruction is run again. A trap, a system call refused by a
// filter and a memory error reported after the fact do not: the run would
// go on after its cleanup.
static bool comes_again(int number, const siginfo_t *info) {
    if (info->si_code <= 0) return false; // sent from outside
    if (number == SIGBUS)
        return info->si_code == BUS_ADRALN || info->si_code == BUS_ADRERR ||
               info->si_code == BUS_OBJERR || info->si_code == BUS_MCEERR_AR;
    return number == SIGSEGV || number == SIGILL || number == SIGFPE;
}

// A run ended from outside first puts right what the stand-ins changed, then
// ends by the same signal. A page of the screen file that faults ends it as
// a screen it cannot use.
static void on_ending_signal(int number, siginfo_t *info, void *) {
    // One that the caller ignores is put back to ignored as soon as that is
    // known; until then it is ignored here.
    if (callers[number].sa_handler == SIG_IGN) return;
    bool again = comes_again(number, info);
    if (again && number == SIGBUS)
        if (const char *why = pc98::screen_fault(info->si_addr)) end_for_screen(why);
    put_right(Ending::kSignal);
    if (again) {
        // Not ours: what was there before the run (the default, or a
        // sanitizer's report) takes the fault when it comes again.
        sigaction(number, &callers[number], nullptr);
        return;
    }
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    raise(number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

static void at_exit() {
    put_right(Ending::kExit);
}

void hold_ending_signals(bool hold) {
    bitpane::hold_signals(ending, hold);
}

void start_run() {
    // DOS has no such signals: a write past the file size limit or to a
    // closed pipe is a write that fails.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    // SIGKILL cannot be caught: only it can leave a half-made file.
    sigemptyset(&ending);
    bitpane::for_each_ending_signal([](int number) {
        if (number != SIGPIPE && number != SIGXFSZ) sigaddset(&ending, number);
    });
    struct sigaction act = {};
    act.sa_sigaction = on_ending_signal;
    act.sa_flags = SA_SIGINFO | SA_RESTART;
    act.sa_mask = ending;
    // Nor may a continue take raw mode again after the cleanup gave the
    // terminal back, or a stop come in the middle of it.
    static const int kJobControl[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
    for (int number : kJobControl) sigaddset(&act.sa_mask, number);
    // One that the caller ignores (nohup) stays ignored; its old action is
    // read in the same call that sets ours.
    for (int number = 1; number < NSIG; ++number)
        if (sigismember(&ending, number) == 1 && sigaction(number, &act, &callers[number]) == 0 &&
            callers[number].sa_handler == SIG_IGN)
            sigaction(number, &callers[number], nullptr);
    pc98::set_screen_fault(end_for_screen);
    atexit(at_exit);
}

} // namespace dos
