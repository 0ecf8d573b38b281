// In tests the process end of a fatal message comes back as an exception.
#pragma once

struct ExitCalled {
    int status;
};

// The status a call ended the run with, or -1 when it returned.
template <class F> int exit_status_of(F &&call) {
    try {
        call();
    } catch (const ExitCalled &e) {
        return e.status;
    }
    return -1;
}
