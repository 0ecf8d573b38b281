// The signals whose default action ends the process and that a handler can
// catch (SIGKILL cannot be): what a program that leaves something half-made
// behind must clean up after. For the viewer and the DOS stand-in alike.
#pragma once
#include <csignal>

namespace bitpane {

inline constexpr int kFixedEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls f(number) for each of them: the fixed ones, then the real-time
// signals, whose range the C library knows only at run time.
template <class F> void for_each_ending_signal(F f) {
    for (int number : kFixedEndingSignals) f(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) f(number);
}

// Holds the signals in set while something is half-made, or lets them go
// again: the caller's own mask is put back as it was.
inline void hold_signals(const sigset_t &set, bool hold) {
    static sigset_t before;
    if (hold)
        sigprocmask(SIG_BLOCK, &set, &before);
    else
        sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace bitpane
