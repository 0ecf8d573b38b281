// A real signal at a chosen system call of a program: it starts stopped,
// and once traced it runs to the first entry of that call after its exec;
// there it gets the signal and is let go.
#pragma once
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

namespace view_test {

// nullopt, errno set, where this machine does not let a test trace its child.
inline std::optional<RunResult> signalled_at(long call, int number, const std::string &program,
                                             const std::vector<std::string> &args, RunOptions o) {
    std::vector<std::string> sh{"-c", "kill -STOP $$; exec \"$0\" \"$@\"", program};
    sh.insert(sh.end(), args.begin(), args.end());
    Running run = start_program("/bin/sh", sh, o);
    int ws = 0;
    EXPECT_EQ(waitpid(run.pid, &ws, WUNTRACED), run.pid);
    EXPECT_TRUE(WIFSTOPPED(ws));
    if (ptrace(PTRACE_SEIZE, run.pid, nullptr,
               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0) {
        int error = errno;
        kill(run.pid, SIGKILL);
        finish(run);
        errno = error;
        return std::nullopt;
    }
    kill(run.pid, SIGCONT);
    for (bool execed = false;;) {
        if (waitpid(run.pid, &ws, 0) != run.pid || !WIFSTOPPED(ws)) {
            ADD_FAILURE() << "the program ended before system call " << call;
            return RunResult{};
        }
        int stop = WSTOPSIG(ws), event = ws >> 16;
        int pass = 0;
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, run.pid, sizeof info, &info);
            if (execed && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
                info.entry.nr == static_cast<unsigned long long>(call))
                break;
        } else if (event == PTRACE_EVENT_EXEC) {
            execed = true;
        } else if (event == 0) {
            pass = stop; // a signal on its way, SIGCONT: delivered
        }
        ptrace(PTRACE_SYSCALL, run.pid, nullptr, pass);
    }
    kill(run.pid, number);
    ptrace(PTRACE_DETACH, run.pid, nullptr, 0);
    return finish(run);
}

} // namespace view_test
