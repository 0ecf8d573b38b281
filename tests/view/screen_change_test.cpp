// Screen files that are no files, that are not there yet, and that are
// rewritten while the viewer reads them.
#include "view_fixture.hpp"

#include <condition_variable>
#include <mutex>
#include <sys/sysmacros.h>
#include <thread>

namespace {

using namespace view_test;

// Window mode is asked for with no display. The window is a monitor that
// opens whether or not there is a screen, so the missing display is what
// is reported, at once: the screen is not waited on, nor made.
const std::map<std::string, const char *> kNoDisplay = {
    {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}};
const char kNoDisplayLine[] =
    "bitpane-view: cannot open a window: no display is set (try --png FILE)\n";

struct NotAFileCase {
    const char *name;
    bool (*make)(const fs::path &);
};

void PrintTo(const NotAFileCase &c, std::ostream *os) {
    *os << c.name;
}

const NotAFileCase kNotAFile[] = {
    // Nobody writes into it: opening it to read the usual way waits for ever.
    {"fifo", [](const fs::path &p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"device",
     [](const fs::path &p) {
         return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; // a private null device
     }},
};

class NotAFile : public ViewTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFile, ScreenIsRefusedAtOnce) {
    fs::path screen = dir / "screen";
    if (!GetParam().make(screen)) GTEST_SKIP() << std::strerror(errno);
    std::string want = "bitpane-view: " + screen.string() + ": not a regular file\n";
    Result png = run({"--screen", screen.string(), "--png", (dir / "out.png").string()});
    EXPECT_EQ(png.status, 9) << png.err;
    EXPECT_EQ(png.err, want);
    Result window = run({"--screen", screen.string()}, kNoDisplay);
    EXPECT_EQ(window.status, 1) << window.err;
    EXPECT_EQ(window.err, kNoDisplayLine);
    EXPECT_EQ(listing(), std::set<std::string>{screen.string()});
}

INSTANTIATE_TEST_SUITE_P(View, NotAFile, ::testing::ValuesIn(kNotAFile),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewTest, MissingScreenSaysWhoMakesIt) {
    std::string screen = (dir / ".local/state/bitpane/screen").string();
    std::string want = "bitpane-view: " + screen + ": " + std::strerror(ENOENT) +
                       " (the first bitpane run that draws makes the screen)\n";
    Result png = run({"--png", (dir / "out.png").string()});
    EXPECT_EQ(png.status, 9);
    EXPECT_EQ(png.err, want);
    Result window = run({}, kNoDisplay);
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(window.err, kNoDisplayLine);
    EXPECT_TRUE(listing().empty());
}

// Elsewhere than the default place, the first run makes the screen only
// in a folder that exists, and the hint is given only there.
TEST_F(ViewTest, HintOnlyWhereTheFirstRunMakesTheScreen) {
    fs::create_directory(dir / "empty");
    const struct {
        const char *env; // else --screen
        std::string where;
        bool hint;
    } cases[] = {
        {nullptr, (dir / "empty/screen").string(), true},
        {"BITPANE_SCREEN", (dir / "empty/screen").string(), true},
        {nullptr, (dir / "no/such/screen").string(), false},
        {"BITPANE_SCREEN", (dir / "no/such/screen").string(), false},
        {"XDG_STATE_HOME", (dir / "no/such").string(), true},
        {"BITPANE_SCREEN", "screen", true}, // in the current folder
    };
    for (auto &c : cases) {
        std::vector<std::string> args = {"--png", (dir / "out.png").string()};
        std::map<std::string, const char *> env;
        if (c.env == nullptr)
            args.insert(args.begin(), {"--screen", c.where});
        else
            env[c.env] = c.where.c_str();
        std::string screen = c.where;
        if (c.env != nullptr && std::string(c.env) == "XDG_STATE_HOME") screen += "/bitpane/screen";
        Result r = run(args, env);
        EXPECT_EQ(r.status, 9) << c.where;
        EXPECT_EQ(r.err,
                  "bitpane-view: " + screen + ": " + std::strerror(ENOENT) +
                      (c.hint ? " (the first bitpane run that draws makes the screen)" : "") +
                      "\n");
    }
    EXPECT_EQ(listing(), std::set<std::string>{(dir / "empty").string()});
}

// Another thread copies one screen after another over the file, as
// `cp a screen; cp b screen` does (cut to nothing, then written), while PNGs
// are taken. Each run ends with a picture or with status 9 and one line,
// never by a signal; a picture shows in each dot what a or b has there, and
// as b is a's complement in every plane, a picture read partly from each is
// caught. Every other run waits for the copying to rest between two copies:
// that run must give a picture.
TEST_F(ViewTest, ScreenRewrittenUnderPngRuns) {
    Screen a, b;
    complementary_screens(a, b);
    fs::path screen = dir / "screen";
    write_file(screen, a.bytes);
    Bytes rgb_a = expected_rgb(a), rgb_b = expected_rgb(b);

    std::mutex m;
    std::condition_variable cv;
    bool stop = false, copying = true, resting = false;
    std::thread rewriter([&] {
        for (unsigned n = 0;; ++n) {
            {
                std::unique_lock lock(m);
                resting = !copying;
                cv.notify_all();
                cv.wait(lock, [&] { return stop || copying; });
                if (stop) return;
                resting = false;
            }
            const std::string &next = n % 2 == 0 ? b.bytes : a.bytes;
            int fd = open(screen.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0) continue;
            ssize_t done = write(fd, next.data(), next.size());
            (void)done;
            close(fd);
        }
    });
    auto set_copying = [&](bool on) {
        std::unique_lock lock(m);
        copying = on;
        cv.notify_all();
        if (!on) cv.wait(lock, [&] { return resting; });
    };
    // Stopped also when an assertion ends the test early.
    struct Join {
        std::mutex &m;
        std::condition_variable &cv;
        bool &stop;
        std::thread &thread;
        ~Join() {
            {
                std::lock_guard lock(m);
                stop = true;
            }
            cv.notify_all();
            thread.join();
        }
    } join{m, cv, stop, rewriter};
    std::string prefix = "bitpane-view: " + screen.string() + ": ";
    int pictures = 0, refused = 0;
    for (int i = 0; i < 100; ++i) {
        bool racing = i % 2 == 1;
        set_copying(racing);
        Result r = run({"--screen", screen.string(), "--png", (dir / "out.png").string()});
        if (r.status == 9 && racing) {
            ++refused;
            EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
            EXPECT_TRUE(one_line(r.err)) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << "run " << i << ": " << r.err;
        ++pictures;
        auto got = decode_png(dir / "out.png");
        ASSERT_TRUE(got) << "run " << i;
        bool is_a = std::memcmp(got->data(), rgb_a.data(), 3) == 0;
        ASSERT_TRUE(same_picture(is_a ? rgb_a : rgb_b, *got)) << "run " << i;
    }
    std::cout << pictures << " pictures, " << refused << " refused\n";
}

} // namespace
