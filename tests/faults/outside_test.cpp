// The built bitpane against faults from outside, each one real: a signal in
// the middle of a save, a file size limit with SIGXFSZ at its default, a
// closed pipe with SIGPIPE at its default, and a screen file cut short or
// rewritten under a run.
#include "support/messages.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
    int in = -1, out = -1; // standard input and output; else files in dir
    rlim_t file_size = RLIM_INFINITY;
    int ignored = 0;     // a signal the caller ignores, as nohup does
    bool paused = false; // the test build's save stops half-way
};

const std::string kPicture = xbm_text("a", 16, 2, {0x01, 0x02, 0x03, 0x04});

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

class Outside : public ::testing::Test {
  protected:
    std::string dir = make_temp_dir();
    std::string screen = dir + "/screen";
    std::string out, err; // of the last run, when they went to files

    ~Outside() override {
        remove_tree(dir);
    }

    pid_t start(const Spawn &s) {
        write_file(dir + "/.in", "");
        std::vector<char *> argv{const_cast<char *>(s.program)};
        for (const std::string &a : s.args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int in = s.in >= 0 ? s.in : open(".in", O_RDONLY);
            int o = s.out >= 0 ? s.out : open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
            for (int fd = 3; fd < 64; ++fd) close(fd);
            for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGBUS})
                signal(sig, SIG_DFL);
            if (s.ignored != 0) signal(s.ignored, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            rlimit no_core = {0, 0}, size = {s.file_size, s.file_size};
            setrlimit(RLIMIT_CORE, &no_core);
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
            setenv("BITPANE_SCREEN", screen.c_str(), 1);
            setenv("XDG_STATE_HOME", dir.c_str(), 1);
            setenv("HOME", dir.c_str(), 1);
            if (s.paused) setenv("BITPANE_PAUSE", dir.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // The wait status; a run that does not end within a minute is killed.
    int finish(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 60000; ++i, tick())
            if (waitpid(pid, &status, WNOHANG) == pid) {
                out = read_file(dir + "/.out");
                err = read_file(dir + "/.err");
                return status;
            }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end";
        return status;
    }

    int run(const Spawn &s) {
        return finish(start(s));
    }

    bool wait_for_file(const std::string &path) {
        for (int i = 0; i < 30000; ++i, tick())
            if (file_exists(path)) return true;
        return false;
    }

    int display() {
        return static_cast<unsigned char>(read_file(screen).at(9));
    }

    // `/k a b` with its keys and its output through pipes: *keys is the end
    // the test writes keys to, *shown the end it reads the output from.
    pid_t start_waiting(int *keys, int *shown) {
        write_file(dir + "/a.xbm", kPicture);
        write_file(dir + "/b.xbm", kPicture);
        int k[2], o[2];
        if (pipe(k) != 0 || pipe(o) != 0) ADD_FAILURE() << "pipe";
        Spawn w;
        w.args = {"/k", "a", "b"};
        w.in = k[0];
        w.out = o[1];
        pid_t pid = start(w);
        close(k[0]);
        close(o[1]);
        *keys = k[1];
        *shown = o[0];
        return pid;
    }

    // One English line naming the screen file, as for one that cannot be used.
    void expect_screen_line() {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n') << err;
        EXPECT_NE(err.find(screen), std::string::npos) << err;
    }
};

std::string screen_with_ink() {
    std::string s = blank_screen();
    for (int o = 0; o < 32000; ++o) set_plane_byte(s, 2, o, static_cast<std::uint8_t>(o * 7));
    return s;
}

// A signal that ends the run while the save writes: no file is left, the
// display is shown again, and the run ends by that signal. One that the
// caller ignores stays ignored and the save completes.
TEST_F(Outside, ASignalDuringASaveLeavesNoFile) {
    struct Case {
        int signal;
        bool ignored;
    } cases[] = {{SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},
                 {SIGQUIT, false}, {SIGHUP, true},   {SIGINT, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
        write_file(screen, screen_with_ink());
        unlink((dir + "/writing").c_str());
        unlink((dir + "/go").c_str());
        Spawn s;
        s.program = BITPANE_PAUSED;
        s.args = {"/s", "big", "640", "400"};
        s.paused = true;
        s.ignored = c.ignored ? c.signal : 0;
        pid_t pid = start(s);
        ASSERT_TRUE(wait_for_file(dir + "/writing"));
        EXPECT_TRUE(file_exists(dir + "/big.xbm"));
        EXPECT_EQ(display(), 0) << "the save blanks the display while it writes";
        kill(pid, c.signal);
        if (c.ignored) write_file(dir + "/go", "");
        int status = finish(pid);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(read_file(dir + "/big.xbm").size(), 200074u);
            unlink((dir + "/big.xbm").c_str());
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
            EXPECT_FALSE(file_exists(dir + "/big.xbm")) << "the incomplete file is left";
        }
        EXPECT_EQ(display(), 1);
    }
}

// The screen file cut short while the save writes, or while a run waits for
// a key: status 9 with one line naming the file, what was printed before is
// written out, and the half-written file is deleted.
TEST_F(Outside, AScreenCutShortEndsTheRunAsAnUnusableOne) {
    write_file(screen, screen_with_ink());
    Spawn s;
    s.program = BITPANE_PAUSED;
    s.args = {"/s", "big", "640", "400"};
    s.paused = true;
    pid_t pid = start(s);
    ASSERT_TRUE(wait_for_file(dir + "/writing"));
    ASSERT_EQ(truncate(screen.c_str(), 0), 0);
    write_file(dir + "/go", "");
    int status = finish(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    expect_screen_line();
    EXPECT_EQ(out, "\r\n[big]" + messages::kPleaseWait);
    EXPECT_FALSE(file_exists(dir + "/big.xbm"));

    // A key wait, through pipes.
    write_file(screen, blank_screen());
    int keys, shown;
    pid = start_waiting(&keys, &shown);
    std::string echo;
    read_until(shown, &echo, "[a]");
    EXPECT_EQ(echo, "\r\n[a]") << "the echo is not out before the key wait";
    ASSERT_EQ(truncate(screen.c_str(), 0), 0);
    EXPECT_EQ(write(keys, "x", 1), 1);
    close(keys);
    status = finish(pid);
    char buf[256];
    for (ssize_t n; (n = read(shown, buf, sizeof buf)) > 0;)
        echo.append(buf, static_cast<std::size_t>(n));
    close(shown);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    expect_screen_line();
    EXPECT_EQ(echo, "\r\n[a]");
}

// Output through a pipe is out before each key wait, so that a program that
// drives bitpane sees each echo before it must answer.
TEST_F(Outside, EachEchoIsOutBeforeItsKeyWait) {
    int keys, shown;
    pid_t pid = start_waiting(&keys, &shown);
    std::string echo;
    for (const char *want : {"\r\n[a]", "\r\n[a]\r\n[b]"}) {
        read_until(shown, &echo, want);
        EXPECT_EQ(echo, want);
        EXPECT_EQ(write(keys, "x", 1), 1);
    }
    close(keys);
    close(shown);
    int status = finish(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A real file size limit, SIGXFSZ at its default: a failed write. The save
// takes its failure path; a screen file that cannot be made whole is not
// made, and no temporary file is left.
TEST_F(Outside, AWritePastTheFileSizeLimitFails) {
    write_file(screen, screen_with_ink());
    Spawn s;
    s.args = {"/s", "big", "640", "400"};
    s.file_size = 20480;
    int status = run(s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(out, "\r\n[big]" + messages::kPleaseWait + messages::kCannotWrite);
    EXPECT_FALSE(file_exists(dir + "/big.xbm"));
    EXPECT_EQ(read_file(screen), screen_with_ink()) << "the display is shown again";

    unlink(screen.c_str());
    write_file(dir + "/a.xbm", kPicture);
    s.args = {"a"};
    s.file_size = 65536;
    status = run(s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    expect_screen_line();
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
    ASSERT_EQ(run(s), 0);
    std::string whole = read_file(dir + "/whole.xbm");
    ASSERT_EQ(whole.size(), 200080u);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    std::string name;
    for (int i = 0; i < 2000; ++i) name += "./";
    name += "whole2"; // an echo longer than any output buffer
    s.args = {"/s", name, "640", "400"};
    s.out = p[1];
    int status = run(s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string saved = read_file(dir + "/whole2.xbm");
    EXPECT_EQ(saved.substr(0, 22), "#define WHOLE2_width 6");
    EXPECT_EQ(saved.substr(saved.size() - 200), whole.substr(whole.size() - 200));
    EXPECT_EQ(saved.size(), whole.size() + 3);

    // Many pictures, then the last one: it is drawn.
    write_file(dir + "/a.xbm", kPicture);
    write_file(dir + "/last.xbm", xbm_text("l", 8, 1, {0x0F}));
    s.args.assign(3000, "a");
    s.args.push_back("last");
    status = run(s);
    close(p[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(plane_byte(read_file(screen), 2, 0), 0x0F) << "last was not drawn";
}

// cp over the screen file (truncate, then write) again and again while runs
// start: each run draws or ends as for an unusable screen file; none dies of
// a signal.
TEST_F(Outside, AScreenRewrittenWhileRunsStart) {
    std::string image = blank_screen();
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
        int status = run(s);
        if (!WIFEXITED(status)) {
            ++signalled;
            continue;
        }
        if (WEXITSTATUS(status) == 9) {
            ++unusable;
            expect_screen_line();
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        }
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(signalled, 0) << "of 300 runs, " << unusable << " ended with status 9";
}

} // namespace
