#include "common/signals.hpp"

#include <csignal>

namespace bitpane {

namespace {

// The signals whose default action ends the process and that a handler can
// catch; the real-time ones follow, whose range is known only at run time.
constexpr int kFixedEnding[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int kFaults[] = {SIGBUS, SIGSEGV, SIGILL, SIGFPE};
// Nor may a stop come in the middle of a cleanup, or a continue after it.
constexpr int kJobControl[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

Cleanup g_cleanup;
struct sigaction g_before[NSIG]; // what each was before it was armed
bool g_armed[NSIG];
sigset_t g_ending;
bool g_ending_known;
int g_depth;
sigset_t g_mask; // the mask before the outermost hold

const sigset_t &ending_set() {
    if (!g_ending_known) {
        sigemptyset(&g_ending);
        for (int number : kFixedEnding) sigaddset(&g_ending, number);
        for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&g_ending, number);
        g_ending_known = true;
    }
    return g_ending;
}

bool is_fault(int number) {
    for (int fault : kFaults)
        if (number == fault) return true;
    return false;
}

// A fault that comes again when the handler returns, because the instruction
// runs again. A trap, a call refused by a filter and a memory error reported
// after the fact do not: the run would go on after its cleanup.
bool comes_again(int number, const siginfo_t *info) {
    if (info == nullptr || info->si_code <= 0) return false; // sent from outside
    if (number == SIGBUS)
        return info->si_code == BUS_ADRALN || info->si_code == BUS_ADRERR ||
               info->si_code == BUS_OBJERR || info->si_code == BUS_MCEERR_AR;
    return number == SIGSEGV || number == SIGILL || number == SIGFPE;
}

void on_signal(int number, siginfo_t *info, void *) {
    bool again = comes_again(number, info);
    if (!again && g_before[number].sa_handler == SIG_IGN) return; // sent, and ignored before
    if (g_cleanup != nullptr) g_cleanup(number, info);
    if (again) {
        // What was there before (the default, or a sanitizer's report) takes
        // the fault when it comes again.
        struct sigaction before = g_before[number];
        if (before.sa_handler == SIG_IGN) before.sa_handler = SIG_DFL;
        sigaction(number, &before, nullptr);
        return;
    }
    raise_by_default(number);
}

void arm(int number) {
    if (g_armed[number]) return;
    struct sigaction act = {};
    act.sa_sigaction = on_signal;
    act.sa_flags = SA_SIGINFO | SA_RESTART;
    act.sa_mask = ending_set();
    for (int stop : kJobControl) sigaddset(&act.sa_mask, stop);
    // The old action is read in the same call that sets ours.
    if (sigaction(number, &act, &g_before[number]) != 0) return;
    g_armed[number] = true;
    if (g_before[number].sa_handler == SIG_IGN && !is_fault(number))
        sigaction(number, &g_before[number], nullptr); // stays ignored, as the kernel shows it
}

} // namespace

void arm_fault_signals(Cleanup cleanup) {
    g_cleanup = cleanup;
    for (int number : kFaults) arm(number);
}

void arm_ending_signals(Cleanup cleanup) {
    g_cleanup = cleanup;
    const sigset_t &set = ending_set();
    for (int number = 1; number < NSIG; ++number)
        if (sigismember(&set, number) == 1) arm(number);
}

void hold_ending_signals() {
    if (g_depth++ == 0) sigprocmask(SIG_BLOCK, &ending_set(), &g_mask);
}

void release_ending_signals() {
    if (g_depth > 0 && --g_depth == 0) sigprocmask(SIG_SETMASK, &g_mask, nullptr);
}

void raise_by_default(int number) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(number, &dfl, nullptr);
    g_armed[number] = false;
    raise(number); // pending while held, as in a handler
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
}

} // namespace bitpane
