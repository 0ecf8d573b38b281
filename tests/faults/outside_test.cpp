// The built bitpane against faults from outside, each one real: a signal in
// the middle of a save or while the screen is made, a file size limit with
// SIGXFSZ at its default, a closed pipe with SIGPIPE at its default, standard
// descriptors closed at start, a non-blocking standard input, a screen file
// cut short, rewritten, deleted or renamed over under a run, and a full disk
// under a sparse screen.
#include "support/fixtures.hpp"
#include "support/messages.hpp"
#include "support/run.hpp"
#include "support/screen_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void tick() {
    timespec t = {0, 1000000};
    nanosleep(&t, nullptr);
}

struct Spawn {
    const char *program = BITPANE_BIN;
    std::vector<std::string> args;
    RunOptions options = {}; // dir and environment filled in by start
    bool paused = false;     // the test build's save stops half-way
};

const std::string kPicture = xbm_text("a", 16, 2, {0x01, 0x02, 0x03, 0x04});
const std::string kSecond = xbm_text("b", 8, 1, {0x0F});
const std::uint8_t kSecondDrawn = 0x0F; // its byte as the load draws it

// Reads output from fd into *got until it holds want, the pipe closes, or
// nothing comes for 30 s.
void read_until(int fd, std::string *got, const std::string &want) {
    char buf[256];
    while (got->find(want) == std::string::npos) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        got->append(buf, static_cast<std::size_t>(n));
    }
}

// Reads output from fd into *got until the pipe closes.
void read_all(int fd, std::string *got) {
    read_until(fd, got, std::string(1, '\0')); // no NUL comes
}

class Outside : public ::testing::Test {
  protected:
    std::string dir = make_temp_dir();
    std::string screen = dir + "/screen";
    std::string out, err;    // of the last run, when they went to files
    bool by_default = false; // BITPANE_SCREEN unset: screen is the default location

    ~Outside() override {
        remove_tree(dir);
    }

    Running start(Spawn s) {
        s.options.dir = dir;
        Env given = s.options.env;
        s.options.env = {{"BITPANE_SCREEN", screen}, {"XDG_STATE_HOME", dir}, {"HOME", dir}};
        s.options.env.insert(s.options.env.end(), given.begin(), given.end());
        if (by_default) s.options.env[0].second = std::nullopt;
        if (s.paused) s.options.env.push_back({"BITPANE_PAUSE", dir});
        return start_program(s.program, s.args, s.options);
    }

    RunResult finish(Running &run) {
        RunResult r = ::finish(run);
        out = r.out;
        err = r.err;
        return r;
    }

    RunResult run(const Spawn &s) {
        Running running = start(s);
        return finish(running);
    }

    bool wait_for_file(const std::string &path) {
        for (int i = 0; i < 30000; ++i, tick())
            if (file_exists(path)) return true;
        return false;
    }

    int display() {
        return static_cast<unsigned char>(read_file(screen).at(9));
    }

    // `/k a b` (or args) with its keys and its output through pipes: *keys is
    // the end the test writes keys to, *shown the end it reads the output
    // from. With nonblocking, the run's end of the keys is in non-blocking
    // mode.
    Running start_waiting(int *keys, int *shown,
                          const std::vector<std::string> &args = {"/k", "a", "b"},
                          bool nonblocking = false, const std::vector<int> &ignored = {}) {
        write_file(dir + "/a.xbm", kPicture);
        write_file(dir + "/b.xbm", kSecond);
        int k[2], o[2];
        if (pipe(k) != 0 || pipe(o) != 0) ADD_FAILURE() << "pipe";
        if (nonblocking) fcntl(k[0], F_SETFL, fcntl(k[0], F_GETFL) | O_NONBLOCK);
        Spawn w;
        w.args = args;
        w.options.stdin_fd = k[0];
        w.options.stdout_fd = o[1];
        w.options.ignored = ignored;
        Running run = start(w);
        close(k[0]);
        close(o[1]);
        *keys = k[1];
        *shown = o[0];
        return run;
    }

    // One English line naming the screen file, as for one that cannot be used.
    // With a reason, the line is exactly the one saying it.
    void expect_screen_line(const char *reason = nullptr) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n') << err;
        EXPECT_NE(err.find(screen), std::string::npos) << err;
        if (reason != nullptr) {
            EXPECT_EQ(err, "bitpane: " + screen + ": " + reason + "\n");
        }
    }
};

std::string screen_with_ink() {
    ScreenImage s;
    for (std::size_t o = 0; o < ScreenImage::kVisible; ++o)
        s.plane(2, o) = static_cast<unsigned char>(o * 7);
    return s.bytes;
}

// A signal that ends the run while the save writes (every one whose default
// action ends the process, an outside SIGBUS or SIGSEGV included): no file
// is left, the display is shown again, and the run ends by that signal. One
// that the caller ignores stays ignored and the save completes.
TEST_F(Outside, ASignalDuringASaveLeavesNoFile) {
    struct Case {
        int signal;
        bool ignored;
    } cases[] = {
        {SIGINT, false},    {SIGTERM, false},  {SIGHUP, false},  {SIGQUIT, false},
        {SIGUSR1, false},   {SIGUSR2, false},  {SIGALRM, false}, {SIGVTALRM, false},
        {SIGPROF, false},   {SIGXCPU, false},  {SIGPWR, false},  {SIGIO, false},
        {SIGSTKFLT, false}, {SIGBUS, false},   {SIGABRT, false}, {SIGSEGV, false},
        {SIGILL, false},    {SIGFPE, false},   {SIGTRAP, false}, {SIGSYS, false},
        {SIGRTMIN, false},  {SIGRTMAX, false}, {SIGHUP, true},   {SIGINT, true},
        {SIGUSR1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
        write_file(screen, screen_with_ink());
        unlink((dir + "/writing").c_str());
        unlink((dir + "/go").c_str());
        Spawn s;
        s.program = BITPANE_FAKED;
        s.args = {"/s", "big", "640", "400"};
        s.paused = true;
        if (c.ignored) s.options.ignored = {c.signal};
        Running running = start(s);
        ASSERT_TRUE(wait_for_file(dir + "/writing"));
        EXPECT_TRUE(file_exists(dir + "/big.xbm"));
        EXPECT_EQ(display(), 0) << "the save blanks the display while it writes";
        kill(running.pid, c.signal);
        if (c.ignored) write_file(dir + "/go", "");
        RunResult r = finish(running);
        if (c.ignored) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(read_file(dir + "/big.xbm").size(), 200074u);
            unlink((dir + "/big.xbm").c_str());
        } else {
            EXPECT_EQ(r.signal, c.signal) << r.status;
            EXPECT_FALSE(file_exists(dir + "/big.xbm")) << "the incomplete file is left";
        }
        EXPECT_EQ(display(), 1);
    }
}

// A trap or a system call refused by a seccomp filter while a file is made:
// the instruction is not run again after the handler, so the run ends by
// that signal there and then, with the file gone, and never goes on to end
// 0 without it.
TEST_F(Outside, AFaultThatComesOnlyOnceEndsTheRun) {
    struct Case {
        const char *fault;
        int signal;
    } cases[] = {{"trap", SIGTRAP}, {"sys", SIGSYS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        Spawn s;
        s.program = OWN_FAULT;
        s.args = {c.fault, "made"};
        RunResult r = run(s);
        if (r.status == 77) GTEST_SKIP() << "cannot make the fault here";
        EXPECT_EQ(r.signal, c.signal) << r.status << r.err;
        EXPECT_FALSE(file_exists(dir + "/made")) << "the incomplete file is left";
    }
}

// The screen file cut short while the save writes, or while a run waits for
// a key: status 9 with one line naming the file, what was printed before is
// written out, and the half-written file is deleted.
TEST_F(Outside, AScreenCutShortEndsTheRunAsAnUnusableOne) {
    write_file(screen, screen_with_ink());
    Spawn s;
    s.program = BITPANE_FAKED;
    s.args = {"/s", "big", "640", "400"};
    s.paused = true;
    Running running = start(s);
    ASSERT_TRUE(wait_for_file(dir + "/writing"));
    ASSERT_EQ(truncate(screen.c_str(), 0), 0);
    write_file(dir + "/go", "");
    RunResult r = finish(running);
    EXPECT_EQ(r.status, 9);
    expect_screen_line("cut short while in use");
    EXPECT_EQ(out, "\r\n[big]" + messages::kPleaseWait);
    EXPECT_FALSE(file_exists(dir + "/big.xbm"));

    // A key wait, through pipes; also where the caller ignores the fault's
    // signal, which cannot ignore a fault of the run's own memory.
    for (std::vector<int> ignored : {std::vector<int>{}, {SIGBUS}, {SIGBUS, SIGSEGV}}) {
        SCOPED_TRACE(testing::PrintToString(ignored) + " ignored");
        write_file(screen, ScreenImage().bytes);
        int keys, shown;
        running = start_waiting(&keys, &shown, {"/k", "a", "b"}, false, ignored);
        std::string echo;
        read_until(shown, &echo, "[a]");
        EXPECT_EQ(echo, "\r\n[a]") << "the echo is not out before the key wait";
        ASSERT_EQ(truncate(screen.c_str(), 0), 0);
        EXPECT_EQ(write(keys, "x", 1), 1);
        close(keys);
        r = finish(running);
        read_all(shown, &echo);
        close(shown);
        EXPECT_EQ(r.status, 9);
        expect_screen_line("cut short while in use");
        EXPECT_EQ(echo, "\r\n[a]");
    }
}

// Output through a pipe is out before each key wait, so that a program that
// drives bitpane sees each echo before it must answer.
TEST_F(Outside, EachEchoIsOutBeforeItsKeyWait) {
    int keys, shown;
    Running running = start_waiting(&keys, &shown);
    std::string echo;
    for (const char *want : {"\r\n[a]", "\r\n[a]\r\n[b]"}) {
        read_until(shown, &echo, want);
        EXPECT_EQ(echo, want);
        EXPECT_EQ(write(keys, "x", 1), 1);
    }
    close(keys);
    close(shown);
    RunResult r = finish(running);
    EXPECT_EQ(r.status, 0);
}

// A real file size limit, SIGXFSZ at its default: a failed write. The save
// takes its failure path; a screen file that cannot be made whole is not
// made, and no temporary file is left.
TEST_F(Outside, AWritePastTheFileSizeLimitFails) {
    write_file(screen, screen_with_ink());
    Spawn s;
    s.args = {"/s", "big", "640", "400"};
    s.options.limits = {{RLIMIT_FSIZE, 20480}};
    RunResult r = run(s);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(out, "\r\n[big]" + messages::kPleaseWait + messages::kCannotWrite);
    EXPECT_FALSE(file_exists(dir + "/big.xbm"));
    EXPECT_EQ(read_file(screen), screen_with_ink()) << "the display is shown again";

    unlink(screen.c_str());
    write_file(dir + "/a.xbm", kPicture);
    s.args = {"a"};
    s.options.limits = {{RLIMIT_FSIZE, 65536}};
    r = run(s);
    EXPECT_EQ(r.status, 9);
    expect_screen_line("File too large");
    EXPECT_EQ(out, "");
    for (auto &entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind("screen", 0), 0u) << entry.path();
}

// Standard output a pipe that nobody reads, SIGPIPE at its default: the
// failed writes are not noticed, and the run does all it was asked to.
TEST_F(Outside, AClosedPipeEndsNothing) {
    write_file(screen, screen_with_ink());
    Spawn s;
    s.args = {"/s", "whole", "640", "400"};
    ASSERT_EQ(run(s).status, 0);
    std::string whole = read_file(dir + "/whole.xbm");
    ASSERT_EQ(whole.size(), 200080u);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    std::string name;
    for (int i = 0; i < 2000; ++i) name += "./";
    name += "whole2"; // an echo longer than any output buffer
    s.args = {"/s", name, "640", "400"};
    s.options.stdout_fd = p[1];
    RunResult r = run(s);
    EXPECT_EQ(r.status, 0);
    std::string saved = read_file(dir + "/whole2.xbm");
    EXPECT_EQ(saved.substr(0, 22), "#define WHOLE2_width 6");
    EXPECT_EQ(saved.substr(saved.size() - 200), whole.substr(whole.size() - 200));
    EXPECT_EQ(saved.size(), whole.size() + 3);

    // Many pictures, then the last one: it is drawn.
    write_file(dir + "/a.xbm", kPicture);
    write_file(dir + "/last.xbm", xbm_text("l", 8, 1, {0x0F}));
    s.args.assign(3000, "a");
    s.args.push_back("last");
    r = run(s);
    close(p[1]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ScreenImage::from(read_file(screen)).plane(2, 0), 0x0F) << "last was not drawn";
}

// cp over the screen file (truncate, then write) again and again while runs
// start: each run draws or ends as for an unusable screen file; none dies of
// a signal.
TEST_F(Outside, AScreenRewrittenWhileRunsStart) {
    std::string image = ScreenImage().bytes;
    write_file(screen, image);
    write_file(dir + "/a.xbm", kPicture);
    pid_t writer = fork();
    if (writer == 0) {
        for (;;) {
            int fd = open(screen.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0 || write(fd, image.data(), 65536) != 65536 ||
                write(fd, image.data() + 65536, image.size() - 65536) < 0)
                _exit(1);
            close(fd);
        }
    }
    int signalled = 0, unusable = 0;
    Spawn s;
    s.args = {"a"};
    for (int i = 0; i < 300; ++i) {
        RunResult r = run(s);
        if (r.signal != 0) {
            ++signalled;
            continue;
        }
        if (r.status == 9) {
            ++unusable;
            expect_screen_line();
        } else {
            EXPECT_EQ(r.status, 0) << err;
        }
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(signalled, 0) << "of 300 runs, " << unusable << " ended with status 9";
}

// The process's state as the kernel shows it ('S' asleep, 'Z' ended, ...),
// and whether it sleeps in a wait for input (read, poll, ppoll).
char state(pid_t pid, bool *in_input_wait) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size()) return 'Z';
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    call >> number;
    *in_input_wait = number == SYS_read || number == SYS_ppoll;
#ifdef SYS_poll
    *in_input_wait = *in_input_wait || number == SYS_poll;
#endif
    return line[end + 2];
}

// A standard input in non-blocking mode (as another program sharing it may
// leave it): the key wait waits for its key, here an Escape that ends the
// run before b.
TEST_F(Outside, AKeyWaitWaitsOnANonBlockingInput) {
    signal(SIGPIPE, SIG_IGN); // a run that did not wait has closed its end
    int keys, shown;
    Running run = start_waiting(&keys, &shown, {"/k", "a", "b"}, true);
    std::string echo;
    read_until(shown, &echo, "[a]");
    bool waiting = false;
    char now = 'R';
    for (int i = 0; i < 30000 && now != 'Z' && !(now == 'S' && waiting); ++i, tick())
        now = state(run.pid, &waiting);
    EXPECT_TRUE(now == 'S' && waiting) << "the run did not wait for its key";
    EXPECT_EQ(write(keys, "\x1b", 1), 1);
    close(keys);
    read_all(shown, &echo);
    close(shown);
    RunResult r = finish(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(echo, "\r\n[a]");
}

// The screen file deleted, or another renamed over it, while the run waits
// for a key: what the run draws after the wait (the next picture, or the
// clearing of /c) goes to the file now at the location, a new black one
// after a deletion. One renamed over it that is not a screen file ends the
// run as for an unusable one. At the default location the whole folder may
// go: it is made again.
TEST_F(Outside, AScreenDeletedOrReplacedDuringAKeyWait) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool replace;                 // rename another file over the screen; else delete it
        bool folder = false;          // at the default location, delete its folder
        bool text = false;            // that other file is a text, not a screen
        int status = 0;               // of the run
        std::uint8_t g0 = 0, g80 = 0; // then plane G at 0 and 80 of the file at the location
        const char *echo = "\r\n[a]";
    } cases[] = {
        {.what = "deleted, then b",
         .args = {"/k", "a", "b"},
         .replace = false,
         .g0 = kSecondDrawn,
         .echo = "\r\n[a]\r\n[b]"},
        {.what = "renamed over, then b",
         .args = {"/k", "a", "b"},
         .replace = true,
         .g0 = kSecondDrawn,
         .g80 = 0x5A,
         .echo = "\r\n[a]\r\n[b]"},
        {.what = "deleted, then cleared", .args = {"/ck", "a"}, .replace = false},
        {.what = "the default location's folder deleted, then cleared",
         .args = {"/ck", "a"},
         .replace = false,
         .folder = true},
        {.what = "renamed over, then cleared", .args = {"/ck", "a"}, .replace = true},
        {.what = "renamed over by a text",
         .args = {"/k", "a", "b"},
         .replace = true,
         .text = true,
         .status = 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        by_default = c.folder;
        screen = c.folder ? dir + "/bitpane/screen" : dir + "/screen";
        if (c.folder) mkdir((dir + "/bitpane").c_str(), 0700);
        write_file(screen, ScreenImage().bytes);
        ScreenImage other_image;
        other_image.plane(2, 80) = 0x5A;
        std::string other = other_image.bytes;
        if (c.text) other = "not a screen\n";
        int keys, shown;
        Running run = start_waiting(&keys, &shown, c.args);
        std::string echo;
        read_until(shown, &echo, "[a]");
        if (c.replace) {
            write_file(dir + "/other", other);
            ASSERT_EQ(rename((dir + "/other").c_str(), screen.c_str()), 0);
        } else if (c.folder) {
            remove_tree(dir + "/bitpane");
        } else {
            ASSERT_EQ(unlink(screen.c_str()), 0);
        }
        EXPECT_EQ(write(keys, "x", 1), 1);
        close(keys);
        read_all(shown, &echo);
        close(shown);
        RunResult r = finish(run);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(echo, c.echo);
        ASSERT_TRUE(file_exists(screen)) << "no screen at the location";
        std::string now = read_file(screen);
        if (c.text) {
            EXPECT_EQ(r.err, "bitpane: " + screen + ": not a screen file (wrong size)\n");
            EXPECT_EQ(now, other) << "a file that is not a screen is never written";
            continue;
        }
        ASSERT_EQ(now.size(), ScreenImage::kSize);
        EXPECT_EQ(ScreenImage::from(now).plane(2, 0), c.g0);
        EXPECT_EQ(ScreenImage::from(now).plane(2, 80), c.g80);
    }
}

// Following a screen that was deleted lets the signals through again: a
// signal at the next key wait still ends the run by that signal.
TEST_F(Outside, ASignalEndsTheRunAfterTheScreenIsFollowed) {
    write_file(screen, ScreenImage().bytes);
    int keys, shown;
    Running run = start_waiting(&keys, &shown);
    std::string echo;
    read_until(shown, &echo, "[a]");
    ASSERT_EQ(unlink(screen.c_str()), 0);
    EXPECT_EQ(write(keys, "x", 1), 1);
    read_until(shown, &echo, "[b]");
    kill(run.pid, SIGTERM);
    close(keys); // had the signal been held, the run would go on to its end
    close(shown);
    RunResult r = finish(run);
    EXPECT_EQ(r.signal, SIGTERM) << r.status;
}

// A screen deleted at every key wait of a long run, under a small limit of
// open files: each file let go of is closed, so the run never runs out.
TEST_F(Outside, AScreenDeletedAtEveryWaitLeaksNothing) {
    signal(SIGPIPE, SIG_IGN); // a run that ran out has closed its end
    write_file(dir + "/b.xbm", kSecond);
    int k[2], o[2];
    ASSERT_EQ(pipe(k), 0);
    ASSERT_EQ(pipe(o), 0);
    Spawn s;
    s.args = {"/k"};
    for (int i = 0; i < 24; ++i) s.args.push_back("b");
    s.options.stdin_fd = k[0];
    s.options.stdout_fd = o[1];
    s.options.limits = {{RLIMIT_NOFILE, 12}};
    Running run = start(s);
    close(k[0]);
    close(o[1]);
    std::string echo;
    for (int i = 1; i <= 24; ++i) {
        std::string want;
        for (int j = 0; j < i; ++j) want += "\r\n[b]";
        read_until(o[0], &echo, want);
        unlink(screen.c_str());
        if (write(k[1], "x", 1) != 1) break;
    }
    close(k[1]);
    read_all(o[0], &echo);
    close(o[0]);
    RunResult r = finish(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(screen)) << "the last wait's new screen";
}

// The screen file deleted while a picture is read (from a FIFO, so that the
// test can act in the middle): that picture may still go to the old file,
// but the next one begins on a new black screen at the location.
TEST_F(Outside, AScreenDeletedDuringAPictureIsFollowedAtTheNext) {
    write_file(screen, ScreenImage().bytes);
    write_file(dir + "/b.xbm", kSecond);
    ASSERT_EQ(mkfifo((dir + "/a.xbm").c_str(), 0600), 0);
    Spawn s;
    s.args = {"a", "b", "8", "0"};
    Running run = start(s);
    int fifo = open((dir + "/a.xbm").c_str(), O_WRONLY); // returns once the run reads a
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(unlink(screen.c_str()), 0);
    EXPECT_EQ(write(fifo, kPicture.data(), kPicture.size()), static_cast<ssize_t>(kPicture.size()));
    close(fifo);
    RunResult r = finish(run);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(file_exists(screen)) << "no screen at the location";
    ScreenImage now = ScreenImage::from(read_file(screen));
    EXPECT_EQ(now.plane(2, 1), 0x0F) << "b is not on the screen at the location";
    EXPECT_EQ(now.plane(2, 0), 0x00);
}

// A picture that comes through a FIFO a byte at a time, each taken before
// the next is written, loads as it does from a regular file; and a file
// whose read fails (/proc/self/mem at offset 0: EIO) ends as one that has
// ended, without a picture.
TEST_F(Outside, PicturesThatComeSlowlyOrNotAtAll) {
    write_file(dir + "/a.xbm", kPicture);
    write_file(screen, ScreenImage().bytes);
    Spawn s;
    s.args = {"a"};
    ASSERT_EQ(run(s).status, 0) << err;
    const std::string want = read_file(screen);
    ASSERT_EQ(unlink((dir + "/a.xbm").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/a.xbm").c_str(), 0600), 0);
    write_file(screen, ScreenImage().bytes);
    Running running = start(s);
    signal(SIGPIPE, SIG_IGN); // a run that ends early is a failed write here
    int fifo = open((dir + "/a.xbm").c_str(), O_WRONLY); // returns once the run opens a
    ASSERT_GE(fifo, 0);
    for (char c : kPicture) {
        ASSERT_EQ(write(fifo, &c, 1), 1);
        // Taken, or the run went away (its end of the FIFO closed).
        int left = 1;
        pollfd gone = {fifo, 0, 0};
        for (int i = 0;
             i < 30000 && left > 0 && ioctl(fifo, FIONREAD, &left) == 0 && poll(&gone, 1, 0) == 0;
             ++i)
            if (left > 0) tick();
        ASSERT_EQ(left, 0) << "the run does not read on";
    }
    close(fifo);
    RunResult r = finish(running);
    EXPECT_EQ(r.status, 0) << err;
    EXPECT_TRUE(read_file(screen) == want) << "the picture differs";

    s.args = {"/proc/self/mem"};
    s.options.timeout_seconds = 20;
    r = run(s);
    EXPECT_FALSE(r.timed_out) << "a read error is read again and again";
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(out.find("\r\n[/proc/self/mem]\x1b[2J"), 0u) << out;
}

// Standard input, output or error closed by the caller: the run opens
// /dev/null in its place, so the save's file never gets that number and
// with it the console's text. The name is long enough that the echo fills
// the output buffer while the file is open.
TEST_F(Outside, ClosedStandardDescriptorsTakeNoFile) {
    write_file(screen, ScreenImage().bytes);
    std::string name;
    for (int i = 0; i < 2040; ++i) name += "./";
    name += "w";
    Spawn s;
    s.args = {"/s", "w", "16", "2"};
    RunResult r = run(s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string whole = read_file(dir + "/w.xbm");
    const std::vector<std::vector<int>> kClosed = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int> &closed : kClosed) {
        std::string which = "closed:";
        for (int fd : closed) which.append(1, ' ').append(std::to_string(fd));
        SCOPED_TRACE(which);
        unlink((dir + "/w.xbm").c_str());
        s.args = {"/s", name, "16", "2"};
        s.options.closed = closed;
        r = run(s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir + "/w.xbm"), whole);
        EXPECT_TRUE(read_file(screen) == ScreenImage().bytes) << "the screen file got console text";
    }
}

// Where there is no /dev/null (a mount namespace with an empty tmpfs on
// /dev), a closed standard descriptor still takes no file: the screen file
// keeps its header under the echo, and the next run can use it.
TEST_F(Outside, ClosedStandardDescriptorsTakeNoFileWithoutDevNull) {
    write_file(dir + "/a.xbm", kSecond);
    const std::string mount = "mount -t tmpfs none /dev && exec \"$0\" \"$@\"";
    RunOptions probe;
    probe.dir = dir;
    RunResult can =
        run_program("unshare", {"-m", "sh", "-c", mount + " && test ! -e /dev/null", "sh"}, probe);
    if (can.status != 0)
        GTEST_SKIP() << "no mount namespace without /dev/null here (unshare -m needs root): "
                     << can.err;
    for (int fd : {0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
        write_file(screen, ScreenImage().bytes);
        Spawn s;
        s.program = "unshare";
        s.args = {"-m", "sh", "-c", mount, BITPANE_BIN, "a"};
        s.options.closed = {fd};
        RunResult r = run(s);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string after = read_file(screen);
        EXPECT_EQ(after.substr(0, 8), "PC98VRAM");
        EXPECT_EQ(after.size(), 131104u);
        EXPECT_EQ(ScreenImage::from(after).plane(2, 0), kSecondDrawn);
        s.args = {"a"};
        s.program = BITPANE_BIN;
        s.options.closed = {};
        r = run(s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(out, "\r\n[a]");
    }
}

// Standard output left non-blocking by another program that shares the
// pipe, and read only once the pipe is full: every byte arrives.
TEST_F(Outside, ANonBlockingOutputGetsEveryByte) {
    write_file(screen, ScreenImage().bytes);
    write_file(dir + "/a.xbm", kSecond);
    std::string name;
    for (int i = 0; i < 2000; ++i) name += "./";
    name += "a";
    Spawn s;
    s.args = {"/c"};
    std::string want;
    for (int i = 0; i < 40; ++i) { // some 160,000 bytes of echo
        s.args.push_back(name);
        want += "\r\n[" + name + "]";
    }
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
    s.options.stdout_fd = p[1];
    Running running = start(s);
    close(p[1]);
    int full = fcntl(p[0], F_GETPIPE_SZ);
    int held = 0;
    for (int i = 0; i < 30000 && held < full - 4096; ++i, tick()) ioctl(p[0], FIONREAD, &held);
    EXPECT_GE(held, full - 4096) << "the pipe never filled";
    std::string got;
    read_all(p[0], &got);
    close(p[0]);
    RunResult r = finish(running);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the output differs";
}

// A run installs a handler only once it has something to put right: a usage
// text none, a load only for the faults of its own memory, once the screen
// is mapped (a screen file cut short must still end it with status 9).
TEST_F(Outside, HandlersOnlyWhereSomethingIsToPutRight) {
    write_file(dir + "/a.xbm", kPicture);
    const std::string faults = "SIGBUS SIGSEGV SIGILL SIGFPE ";
    struct Case {
        std::vector<std::string> args;
        std::string caught; // the signals given a handler, in the order armed
    } cases[] = {
        {{}, ""}, {{"--help"}, ""}, {{"-V"}, ""}, {{"/?"}, ""}, {{"/h"}, ""}, {{"a"}, faults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string trace = dir + "/trace";
        Spawn s;
        s.program = STRACE;
        s.args = {"-f", "-qq", "-o", trace, "-e", "trace=rt_sigaction", BITPANE_BIN};
        // A sanitizer's own handlers are not the run's, and its leak check
        // cannot work under strace.
        const char *asan = getenv("ASAN_OPTIONS");
        s.options.env = {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                              ":detect_leaks=0:handle_segv=0:handle_sigbus=0:"
                                              "handle_sigfpe=0:handle_sigill=0:handle_abort=0"}};
        s.args.insert(s.args.end(), c.args.begin(), c.args.end());
        RunResult r = run(s);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string caught;
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            std::size_t open = line.find("rt_sigaction(");
            if (open == std::string::npos || line.find("sa_handler=0x") == std::string::npos)
                continue;
            open += 13;
            caught += line.substr(open, line.find(',', open) - open) + " ";
        }
        EXPECT_EQ(caught, c.caught);
    }
}

// A signal that ends the run while it makes the screen file: it waits for
// the file to be whole, and nothing of the attempt is left. strace sends the
// signal as the first write to the new file begins, between its creation and
// its link into place, whatever the machine's load.
TEST_F(Outside, ASignalWhileTheScreenIsMadeLeavesNothing) {
    write_file(dir + "/a.xbm", kPicture);
    for (int sig : {SIGUSR1, SIGTERM, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        unlink(screen.c_str());
        Spawn s;
        s.program = STRACE;
        s.args = {"-f",        "-qq",
                  "-o",        "/dev/null",
                  "-e",        "trace=write",
                  "-e",        "inject=write:signal=" + std::to_string(sig) + ":when=1",
                  BITPANE_BIN, "a"};
        RunResult r = run(s);
        EXPECT_EQ(r.signal, sig); // strace ends as its child did
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string().rfind("screen.", 0), 0u) << entry.path();
        if (file_exists(screen)) {
            EXPECT_EQ(read_file(screen).size(), ScreenImage::kSize);
        }
    }
}

// A signal that comes as the save's file is created (strace sends it as the
// open begins; it is taken when the open returns) leaves no file: the file
// is noted for its cleanup before the signal can act.
TEST_F(Outside, ASignalAsTheSaveFileIsMadeLeavesNone) {
    write_file(screen, screen_with_ink());
    const std::string made = dir + "/big.xbm";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Spawn s;
        s.program = STRACE;
        s.args = {"-f",         "-qq",
                  "-o",         "/dev/null",
                  "-P",         made,
                  "-e",         "trace=openat",
                  "-e",         "inject=openat:signal=" + std::to_string(sig) + ":when=1",
                  BITPANE_BIN,  "/s",
                  dir + "/big", "640",
                  "400"};
        RunResult r = run(s);
        EXPECT_EQ(r.signal, sig) << r.status;
        EXPECT_FALSE(file_exists(made)) << "the file made as the signal came is left";
        unlink(made.c_str());
    }
}

// A sparse screen file (holes where nothing was stored yet) on a file
// system that is full: a store into a hole faults as a page past the end
// does, but the file has all its bytes, and the reason says the disk is
// full. The file system is a small tmpfs in a mount namespace of the run's
// own, so nothing outlives the test.
TEST_F(Outside, AFullDiskUnderASparseScreen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a file system of its own";
    write_file(dir + "/a.xbm", kPicture);
    std::string head = ScreenImage().bytes.substr(0, pc98::kPlaneBase);
    write_file(dir + "/head", head);
    const char *script = R"(set -e
mount -t tmpfs -o size=64k bitpane-full disk
dd if=head of=disk/screen bs="$1" count=1 status=none
truncate -s "$2" disk/screen
dd if=/dev/zero of=disk/fill bs=4096 status=none 2>/dev/null || true
exec "$0" a)";
    mkdir((dir + "/disk").c_str(), 0700);
    screen = dir + "/disk/screen";
    Spawn s;
    s.program = "/usr/bin/unshare";
    s.args = {"--mount",
              "--propagation",
              "private",
              "sh",
              "-c",
              script,
              BITPANE_BIN,
              std::to_string(pc98::kPlaneBase),
              std::to_string(ScreenImage::kSize)};
    RunResult r = run(s);
    if (r.status != 9 && r.err.find("mount") != std::string::npos)
        GTEST_SKIP() << "no tmpfs here: " << r.err;
    EXPECT_EQ(r.status, 9) << r.err;
    expect_screen_line("No space left on device");
}

} // namespace
