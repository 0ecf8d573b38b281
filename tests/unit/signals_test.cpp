// The run's signals and its writes, each in a child process of its own, so
// that what a child arms or ignores never reaches the test.
#include "common/signals.hpp"
#include "common/write_all.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int g_report = -1; // the child's end of the pipe the cleanup reports on

// Says which signal it put right after, then lets the signal take its course.
void report(int number, const siginfo_t *) {
    unsigned char byte = static_cast<unsigned char>(number);
    ssize_t ignored = write(g_report, &byte, 1);
    (void)ignored;
}

struct Child {
    pid_t pid;
    int from; // what the cleanup reported
};

// Runs body in a child with the signals in ignore ignored first, as a
// caller such as nohup leaves them.
template <class F> Child start(const std::vector<int> &ignore, F body) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        g_report = p[1];
        for (int number : ignore) signal(number, SIG_IGN);
        body();
        _exit(0);
    }
    close(p[1]);
    return {pid, p[0]};
}

// The status of the child, and the signals its cleanup reported.
std::pair<int, std::string> finish(Child c) {
    int status = 0;
    EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
    std::string said;
    unsigned char byte;
    while (read(c.from, &byte, 1) == 1) said += std::to_string(byte) + " ";
    close(c.from);
    return {status, said};
}

// Whether the kernel shows number ignored for the process.
bool ignored_now(int number) {
    struct sigaction now;
    sigaction(number, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

TEST(Signals, EachEndingSignalIsPutRightThenEndsTheRun) {
    for (int number : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGALRM, SIGPWR, SIGRTMIN, SIGRTMAX}) {
#ifdef TEST_UNDER_EMULATOR
        if (number == SIGRTMAX) // the last case
            GTEST_SKIP() << "qemu-user keeps the top real-time signals for itself";
#endif
        Child c = start({}, [number] {
            bitpane::arm_ending_signals(report);
            raise(number);
            _exit(0); // not reached
        });
        auto [status, said] = finish(c);
        ASSERT_TRUE(WIFSIGNALED(status)) << number;
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_EQ(said, std::to_string(number) + " ");
    }
}

TEST(Signals, WhatTheCallerIgnoresStaysIgnored) {
    Child c = start({SIGHUP, SIGINT, SIGBUS}, [] {
        bitpane::arm_ending_signals(report);
        if (!ignored_now(SIGHUP) || !ignored_now(SIGINT)) _exit(3); // as /proc shows it
        if (ignored_now(SIGTERM)) _exit(4);
        raise(SIGHUP);
        raise(SIGINT);
        kill(getpid(), SIGBUS); // sent, not a fault: ignored as the caller wants
        _exit(5);
    });
    auto [status, said] = finish(c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(said, "");
}

// A fault of the run's own memory, a mapping past the end of its file, is
// put right although the caller ignores SIGBUS.
TEST(Signals, AFaultOfTheRunsOwnMemoryIsCaughtThoughIgnored) {
    for (bool all : {false, true}) {
        Child c = start({SIGBUS}, [all] {
            const char *tmp = getenv("TMPDIR");
            std::string name = std::string(tmp != nullptr ? tmp : ".") + "/mapped-XXXXXX";
            int fd = mkstemp(name.data());
            unlink(name.c_str());
            if (fd < 0 || ftruncate(fd, 4096) != 0) _exit(3);
            auto *map = static_cast<volatile unsigned char *>(
                mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            if (map == MAP_FAILED) _exit(3);
            if (all)
                bitpane::arm_ending_signals([](int number, const siginfo_t *info) {
                    report(number, info);
                    _exit(9);
                });
            else
                bitpane::arm_fault_signals([](int number, const siginfo_t *info) {
                    report(number, info);
                    _exit(9);
                });
            map[4096] = 1;
            _exit(4);
        });
        auto [status, said] = finish(c);
        ASSERT_TRUE(WIFEXITED(status)) << all;
        EXPECT_EQ(WEXITSTATUS(status), 9);
        EXPECT_EQ(said, std::to_string(SIGBUS) + " ");
    }
}

// A cleanup that returns from a fault: the fault comes again and ends the
// run by its signal, as it would have without a handler.
TEST(Signals, AFaultThatComesAgainEndsTheRunByItsSignal) {
    Child c = start({SIGSEGV}, [] {
        bitpane::arm_fault_signals(report);
        *static_cast<volatile int *>(
            mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) = 1;
        _exit(4);
    });
    auto [status, said] = finish(c);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(said, std::to_string(SIGSEGV) + " ");
}

TEST(Signals, AHeldSignalComesAtTheOutermostRelease) {
    Child c = start({}, [] {
        bitpane::arm_ending_signals(report);
        bitpane::hold_ending_signals();
        bitpane::hold_ending_signals();
        raise(SIGTERM);
        report(1, nullptr);
        bitpane::release_ending_signals();
        report(2, nullptr);
        bitpane::release_ending_signals();
        _exit(0);
    });
    auto [status, said] = finish(c);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(said, "1 2 " + std::to_string(SIGTERM) + " ");
}

// A pipe left non-blocking, read only once it is full, and writes cut short
// on the way: every byte arrives, in order.
TEST(WriteAll, ANonBlockingPipeGetsEveryByte) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    std::vector<unsigned char> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    // The reader starts only when the pipe is full, so the writer meets
    // "try again" first.
    int full[2];
    ASSERT_EQ(pipe(full), 0);
    pid_t reader = fork();
    if (reader == 0) {
        close(p[1]);
        char go;
        if (read(full[0], &go, 1) != 1) _exit(3);
        std::vector<unsigned char> got;
        unsigned char buf[4096];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
        _exit(got == data ? 0 : 4);
    }
    close(p[0]);
    close(full[0]);
    // Fill the pipe to the brim by hand, then let write_all meet it full.
    std::size_t done = 0;
    for (ssize_t n; (n = write(p[1], data.data() + done, 1)) == 1;) ++done;
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(write(full[1], "g", 1), 1);
    EXPECT_EQ(bitpane::write_all(p[1], data.data() + done, data.size() - done), 0);
    close(p[1]);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(WriteAll, AFailureIsItsErrno) {
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bitpane::write_all(fd, "x", 1), ENOSPC);
    close(fd);
    EXPECT_EQ(bitpane::write_all(fd, "x", 1), EBADF);
}

} // namespace
