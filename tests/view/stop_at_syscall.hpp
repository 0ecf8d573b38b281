// A program stopped at its system calls: it starts stopped, and once traced
// it runs from its exec on, held at the entry of every call until the
// test has seen it. There a test changes the world the call will see, or
// sends a real signal, and lets it go on.
#pragma once
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

namespace view_test {

// Told the entry of each call; returns true to let the program go untraced.
using AtCall = std::function<bool(pid_t, const __ptrace_syscall_info &)>;

// nullopt, errno set, where this machine does not let a test trace its child.
inline std::optional<RunResult> traced(const std::string &program,
                                       const std::vector<std::string> &args, RunOptions o,
                                       const AtCall &at_call) {
    std::vector<std::string> sh{"-c", "kill -STOP $$; exec \"$0\" \"$@\"", program};
    sh.insert(sh.end(), args.begin(), args.end());
    Running run = start_program("/bin/sh", sh, o);
    int ws = 0;
    EXPECT_EQ(waitpid(run.pid, &ws, WUNTRACED), run.pid);
    EXPECT_TRUE(WIFSTOPPED(ws));
    if (ptrace(PTRACE_SEIZE, run.pid, nullptr,
               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT |
                   PTRACE_O_EXITKILL) != 0) {
        int error = errno;
        kill(run.pid, SIGKILL);
        finish(run);
        errno = error;
        return std::nullopt;
    }
    kill(run.pid, SIGCONT);
    for (bool execed = false;;) {
        if (waitpid(run.pid, &ws, 0) != run.pid || !WIFSTOPPED(ws)) {
            ADD_FAILURE() << "the traced program went without its exit stop";
            return RunResult{};
        }
        int stop = WSTOPSIG(ws), event = ws >> 16;
        int pass = 0;
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, run.pid, sizeof info, &info);
            if (execed && info.op == PTRACE_SYSCALL_INFO_ENTRY && at_call(run.pid, info)) break;
        } else if (event == PTRACE_EVENT_EXEC) {
            execed = true;
        } else if (event == PTRACE_EVENT_EXIT) {
            break; // its end is for finish to see
        } else if (event == 0) {
            pass = stop; // a signal on its way, SIGCONT: delivered
        }
        ptrace(PTRACE_SYSCALL, run.pid, nullptr, pass);
    }
    ptrace(PTRACE_DETACH, run.pid, nullptr, 0);
    return finish(run);
}

// A real signal at the first entry of a system call after the exec.
inline std::optional<RunResult> signalled_at(long call, int number, const std::string &program,
                                             const std::vector<std::string> &args, RunOptions o) {
    bool reached = false;
    auto run =
        traced(program, args, std::move(o), [&](pid_t pid, const __ptrace_syscall_info &info) {
            if (info.entry.nr != static_cast<unsigned long long>(call)) return false;
            kill(pid, number);
            return reached = true;
        });
    if (run && !reached) ADD_FAILURE() << "the program ended before system call " << call;
    return run;
}

} // namespace view_test
