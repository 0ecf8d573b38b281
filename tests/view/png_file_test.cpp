// Where --png writes: what is not a regular file is written in place, a
// link is followed and kept, a replaced file keeps its mode, the screen file
// is never written, and a failed write is reported, not a death by signal.
#include "view_fixture.hpp"

#include <atomic>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <thread>

namespace {

using namespace view_test;

class PngFile : public ViewTest {
  protected:
    Screen s;
    fs::path screen;

    void SetUp() override {
        ViewTest::SetUp();
        every_code(s);
        screen = dir / "screen";
        write_file(screen, s.bytes);
    }

    static void every_code(Screen &s) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) s.dot(x, y, (x / 3 + y) % 8);
    }

    Result png_to(const std::string &out) {
        return run({"--screen", screen.string(), "--png", out});
    }

    ::testing::AssertionResult holds_the_picture(const fs::path &p) {
        auto got = decode_png(p);
        if (!got) return ::testing::AssertionFailure() << p << " is no 640 x 400 PNG";
        return same_picture(expected_rgb(s), *got);
    }
};

TEST_F(PngFile, FifoIsWrittenInPlace) {
    fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end is open before the viewer starts, so that its open does
    // not wait, and is read until the viewer has ended: a viewer that
    // renames over the FIFO fails the test instead of hanging it.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    Bytes got;
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        unsigned char buf[4096];
        for (;;) {
            bool last = ended;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
                continue;
            }
            if (last) break;
            usleep(1000);
        }
    });
    Result r = png_to(fifo.string());
    ended = true;
    reader.join();
    close(fd);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    auto png = decode_any({}, got);
    ASSERT_TRUE(png) << got.size() << " bytes through the FIFO";
    EXPECT_TRUE(same_picture(expected_rgb(s), png->rgb));
    EXPECT_EQ(listing(), (std::set<std::string>{screen.string(), fifo.string()}));
}

TEST_F(PngFile, DeviceIsWrittenInPlace) {
    // A private node of the null device, in the test folder.
    fs::path node = dir / "null";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
    Result r = png_to(node.string());
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(listing(), (std::set<std::string>{screen.string(), node.string()}));
}

struct LinkCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> links; // name, what it points to
    const char *out;                                          // what --png is given
    const char *written;                                      // the file that gets the picture
    bool existed;
};

void PrintTo(const LinkCase &c, std::ostream *os) {
    *os << c.name;
}

const LinkCase kLinks[] = {
    {"relative", {{"link.png", "real.png"}}, "link.png", "real.png", true},
    {"absolute", {{"link.png", "@/real.png"}}, "link.png", "real.png", true},
    {"into_a_folder", {{"link.png", "sub/real.png"}}, "link.png", "sub/real.png", true},
    {"relative_to_its_own_folder",
     {{"sub/link.png", "real.png"}},
     "sub/link.png",
     "sub/real.png",
     true},
    {"chain", {{"a.png", "b.png"}, {"b.png", "real.png"}}, "a.png", "real.png", true},
    {"dangling", {{"link.png", "sub/new.png"}}, "link.png", "sub/new.png", false},
};

class PngLink : public PngFile, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PngLink, IsFollowedAndKept) {
    const LinkCase &c = GetParam();
    fs::create_directory(dir / "sub");
    fs::path written = dir / c.written;
    if (c.existed) {
        write_file(written, Bytes(100, 'x'));
        ASSERT_EQ(chmod(written.c_str(), 0640), 0);
    }
    for (auto &[name, to] : c.links) {
        std::string target = to;
        if (target[0] == '@') target = dir.string() + target.substr(1);
        fs::create_symlink(target, dir / name);
    }
    Result r = png_to((dir / c.out).string());
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto &[name, to] : c.links) {
        std::string target = to;
        if (target[0] == '@') target = dir.string() + target.substr(1);
        ASSERT_TRUE(fs::is_symlink(dir / name)) << name << " is no longer a link";
        EXPECT_EQ(fs::read_symlink(dir / name).string(), target);
    }
    EXPECT_TRUE(holds_the_picture(written));
    struct stat st;
    ASSERT_EQ(stat(written.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, c.existed ? 0640 : 0666 & ~mask);
    // Nothing else was left.
    std::set<std::string> want{screen.string(), written.string(), (dir / "sub").string()};
    for (auto &[name, to] : c.links) want.insert((dir / name).string());
    EXPECT_EQ(listing(), want);
}

INSTANTIATE_TEST_SUITE_P(View, PngLink, ::testing::ValuesIn(kLinks),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(PngFile, ReplacedFileKeepsItsMode) {
    fs::path png = dir / "out.png";
    for (mode_t mode : {0600, 0640, 0604, 0755, 0444}) {
        // Only root may write a 0444 file with >, as OtherUser shows.
        if (mode == 0444 && geteuid() != 0) continue;
        write_file(png, Bytes(10, 'x'));
        ASSERT_EQ(chmod(png.c_str(), mode), 0);
        Result r = png_to(png.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(holds_the_picture(png));
        struct stat st;
        ASSERT_EQ(stat(png.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
}

// The screen file, under its own name or another: status 1, nothing written.
struct ScreenAsOutCase {
    const char *name;
    void (*make)(const fs::path &dir); // makes "out", somehow the screen
    bool to_stdout;                    // "-" with standard output on the screen file
};

void PrintTo(const ScreenAsOutCase &c, std::ostream *os) {
    *os << c.name;
}

const ScreenAsOutCase kScreenAsOut[] = {
    {"same_name", nullptr, false},
    {"symbolic_link", [](const fs::path &d) { fs::create_symlink("screen", d / "out"); }, false},
    {"link_to_a_link",
     [](const fs::path &d) {
         fs::create_symlink("screen", d / "middle");
         fs::create_symlink(d / "middle", d / "out");
     },
     false},
    {"hard_link", [](const fs::path &d) { fs::create_hard_link(d / "screen", d / "out"); }, false},
    {"stdout_appending_to_it", nullptr, true},
};

class ScreenAsOut : public PngFile, public ::testing::WithParamInterface<ScreenAsOutCase> {};

TEST_P(ScreenAsOut, IsRefused) {
    const ScreenAsOutCase &c = GetParam();
    if (c.make != nullptr) c.make(dir);
    std::string out = c.to_stdout         ? "-"
                      : c.make != nullptr ? (dir / "out").string()
                                          : screen.string();
    Unchanged before(screen);
    auto files = listing();
    int append = c.to_stdout ? open(screen.c_str(), O_WRONLY | O_APPEND) : -1;
    Result r = run({"--screen", screen.string(), "--png", out}, {}, {.stdout_fd = append});
    if (append >= 0) close(append);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "bitpane-view: " + out + ": that is the screen file; it is not written over\n");
    EXPECT_TRUE(before.check());
    EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(View, ScreenAsOut, ::testing::ValuesIn(kScreenAsOut),
                         [](const auto &p) { return std::string(p.param.name); });

// A reader that goes away ends the run quietly by SIGPIPE, as it ends cat;
// where the caller ignores SIGPIPE, it is a failed write like any other.
TEST_F(PngFile, ReaderThatGoesAway) {
    for (bool ignored : {false, true}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        close(p[0]);
        RunOptions o{.stdout_fd = p[1]};
        if (ignored) o.ignored = {SIGPIPE};
        Result r = run({"--screen", screen.string(), "--png", "-"}, {}, o);
        close(p[1]);
        if (ignored) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err, std::string("bitpane-view: -: ") + std::strerror(EPIPE) + "\n");
        } else {
            EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
            EXPECT_EQ(r.err, "");
        }
    }
}

// A write that fails otherwise ends with status 1 and one line, not by
// SIGXFSZ, and a file being replaced is left as it was.

TEST_F(PngFile, FileSizeLimit) {
    fs::path png = dir / "out.png";
    write_file(png, Bytes(10, 'x'));
    Unchanged before(png);
    auto files = listing();
    // The picture is some 3.7 KB; 1 KB may be written.
    Result r = run({"--screen", screen.string(), "--png", png.string()}, {},
                   {.limits = {{RLIMIT_FSIZE, 1024}}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "bitpane-view: " + png.string() + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(before.check());
    EXPECT_EQ(listing(), files);
}

} // namespace
