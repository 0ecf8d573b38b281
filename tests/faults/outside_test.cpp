// The built bitpane against faults from outside, each one real: a signal in
// the middle of a save, a file size limit with SIGXFSZ at its default, a
// closed pipe with SIGPIPE at its default, and a screen file cut short or
// rewritten under a run.
#include "support/fixtures.hpp"
#include "support/messages.hpp"
#include "support/run.hpp"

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
    RunOptions options = {}; // dir and environment filled in by start
    bool paused = false;     // the test build's save stops half-way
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

    Running start(Spawn s) {
        s.options.dir = dir;
        s.options.env = {{"BITPANE_SCREEN", screen}, {"XDG_STATE_HOME", dir}, {"HOME", dir}};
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

    // `/k a b` with its keys and its output through pipes: *keys is the end
    // the test writes keys to, *shown the end it reads the output from.
    Running start_waiting(int *keys, int *shown) {
        write_file(dir + "/a.xbm", kPicture);
        write_file(dir + "/b.xbm", kPicture);
        int k[2], o[2];
        if (pipe(k) != 0 || pipe(o) != 0) ADD_FAILURE() << "pipe";
        Spawn w;
        w.args = {"/k", "a", "b"};
        w.options.stdin_fd = k[0];
        w.options.stdout_fd = o[1];
        Running run = start(w);
        close(k[0]);
        close(o[1]);
        *keys = k[1];
        *shown = o[0];
        return run;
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

// The screen file cut short while the save writes, or while a run waits for
// a key: status 9 with one line naming the file, what was printed before is
// written out, and the half-written file is deleted.
TEST_F(Outside, AScreenCutShortEndsTheRunAsAnUnusableOne) {
    write_file(screen, screen_with_ink());
    Spawn s;
    s.program = BITPANE_PAUSED;
    s.args = {"/s", "big", "640", "400"};
    s.paused = true;
    Running running = start(s);
    ASSERT_TRUE(wait_for_file(dir + "/writing"));
    ASSERT_EQ(truncate(screen.c_str(), 0), 0);
    write_file(dir + "/go", "");
    RunResult r = finish(running);
    EXPECT_EQ(r.status, 9);
    expect_screen_line();
    EXPECT_EQ(out, "\r\n[big]" + messages::kPleaseWait);
    EXPECT_FALSE(file_exists(dir + "/big.xbm"));

    // A key wait, through pipes.
    write_file(screen, blank_screen());
    int keys, shown;
    running = start_waiting(&keys, &shown);
    std::string echo;
    read_until(shown, &echo, "[a]");
    EXPECT_EQ(echo, "\r\n[a]") << "the echo is not out before the key wait";
    ASSERT_EQ(truncate(screen.c_str(), 0), 0);
    EXPECT_EQ(write(keys, "x", 1), 1);
    close(keys);
    r = finish(running);
    char buf[256];
    for (ssize_t n; (n = read(shown, buf, sizeof buf)) > 0;)
        echo.append(buf, static_cast<std::size_t>(n));
    close(shown);
    EXPECT_EQ(r.status, 9);
    expect_screen_line();
    EXPECT_EQ(echo, "\r\n[a]");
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

} // namespace
