// The signals that end a run, in one place for bitpane and its viewer:
// holding them around a step that must not be cut in two, one cleanup
// armed for all of them, and the end by the signal once that is done.
#pragma once
#include <csignal>

namespace bitpane {

// Puts right what the run changed, in the handler of an ending signal, with
// every ending signal held. It may end the run itself; when it returns, the
// signal ends the run as it would have without a handler.
using Cleanup = void (*)(int number, const siginfo_t *info);

// Arms cleanup for the faults of the run's own memory (SIGBUS, SIGSEGV,
// SIGILL, SIGFPE raised by an instruction), also where the caller ignores
// them: an ignored fault cannot be ignored. Sent from outside, such a
// signal stays ignored when it was.
void arm_fault_signals(Cleanup cleanup);

// Arms cleanup for every signal whose default action ends the process, the
// faults included (SIGKILL cannot be caught). One that is ignored when this
// is called, by the caller (nohup) or by the run itself (SIGPIPE), stays
// ignored. Arming again only changes the cleanup.
void arm_ending_signals(Cleanup cleanup);

// Holds every ending signal until the matching release; holds nest. For a
// step that a signal must not cut in two: what it changed is noted before
// the signal comes.
void hold_ending_signals();
void release_ending_signals();

// The default action of signal number, taken now: the run ends (or stops,
// and this returns once it is continued). The handler that was there is
// not put back.
void raise_by_default(int number);

} // namespace bitpane
