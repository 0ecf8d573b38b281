// The built bitpane against the file system: a disk that fills up during a
// save, names that exist already, screen files that cannot be used.
#include "pc98/screen_file.hpp"

#include "support/fixtures.hpp"
#include "support/messages.hpp"
#include "support/run.hpp"
#include "support/screen_image.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Under an emulator the program is started through it by its path, which
// another user may not reach (a clone in a 0700 home).
#ifdef TEST_UNDER_EMULATOR
constexpr bool kUnderEmulator = true;
#else
constexpr bool kUnderEmulator = false;
#endif

std::string fresh_screen() {
    ScreenImage image;
    for (std::size_t o = 0; o < ScreenImage::kPlaneSize; ++o)
        image.plane(2, o) = static_cast<unsigned char>(o * 11 + 1);
    return image.bytes;
}

class RealRun : public ::testing::Test {
  protected:
    std::string dir = make_temp_dir();
    std::string screen = dir + "/screen";
    std::string out, err;

    void TearDown() override {
        chattr("-i", screen);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        for (auto &e : std::filesystem::recursive_directory_iterator(dir))
            if (!e.is_symlink())
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add);
        remove_tree(dir);
    }

    // Whether chattr could set or clear the flag: not every file system has +i.
    static bool chattr(const char *flag, const std::string &path) {
        return run_program("chattr", {flag, path}).status == 0;
    }

    // bitpane in dir; its status, or 128 + the signal that ended it.
    int bitpane(const std::vector<std::string> &args, RunOptions options = {}) {
        options.dir = dir;
        if (options.env.empty()) options.env = {{"BITPANE_SCREEN", screen}};
        RunResult r = run_program(BITPANE_BIN, args, options);
        out = r.out;
        err = r.err;
        return r.status;
    }

    bool exists(const std::string &name) {
        struct stat st;
        return lstat((dir + "/" + name).c_str(), &st) == 0 || errno != ENOENT;
    }
};

// The disk is full for real: the file size limit stops the writes. The
// first save fails in its loop, when the 64 KiB of gathered text go out; the
// second fits that buffer and fails at the final close.
TEST_F(RealRun, AFullDiskLeavesNoFile) {
    struct Case {
        const char *width, *height;
        rlim_t limit;
    };
    const Case kCases[] = {{"640", "400", 100000}, {"640", "400", 200}, {"320", "100", 10000}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height + " limit " + std::to_string(c.limit));
        write_file(screen, fresh_screen());
        // A write past the limit fails with EFBIG.
        EXPECT_EQ(bitpane({"/s", "full", c.width, c.height},
                          {.limits = {{RLIMIT_FSIZE, c.limit}}, .ignored = {SIGXFSZ}}),
                  3);
        EXPECT_EQ(out, "\r\n[full]" + messages::kPleaseWait + messages::kCannotWrite);
        EXPECT_FALSE(exists("full.xbm"));
        EXPECT_EQ(read_file(screen), fresh_screen());
    }
    // The same save without a limit works: the limits are what failed.
    EXPECT_EQ(bitpane({"/s", "full", "640", "400"}), 0);
    EXPECT_TRUE(exists("full.xbm"));
}

struct Snapshot {
    bool present = false;
    struct stat st = {};
    std::string bytes;  // of a file, or of what a link leads to
    std::string target; // of a link
};

Snapshot snapshot(const std::string &path) {
    Snapshot s;
    s.present = lstat(path.c_str(), &s.st) == 0;
    if (S_ISLNK(s.st.st_mode)) {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n > 0) s.target.assign(buf, static_cast<std::size_t>(n));
    }
    if (S_ISREG(s.st.st_mode) || S_ISLNK(s.st.st_mode)) s.bytes = read_file(path);
    return s;
}

void expect_same(const Snapshot &a, const Snapshot &b) {
    EXPECT_EQ(a.present, b.present);
    EXPECT_EQ(a.st.st_mode, b.st.st_mode);
    EXPECT_EQ(a.st.st_ino, b.st.st_ino);
    EXPECT_EQ(a.st.st_size, b.st.st_size);
    EXPECT_EQ(a.st.st_mtim.tv_sec, b.st.st_mtim.tv_sec);
    EXPECT_EQ(a.st.st_mtim.tv_nsec, b.st.st_mtim.tv_nsec);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.target, b.target);
}

// Whatever is at the name is left exactly as it was: message 4, status 5.
TEST_F(RealRun, NeverOverwrites) {
    const std::string kOld = "#define old_width 8\n#define old_height 1\nstatic char old_bits[] = "
                             "{\n   0x42}; ";
    const timespec kPast[2] = {{1000000000, 0}, {1000000000, 123456789}};
    struct Case {
        const char *what;
        const char *name; // as given on the command line
        void (*make)(const std::string &dir, const std::string &old);
        const char *kept; // what must stay as it was
    };
    const Case kCases[] = {
        {"a file", "taken",
         [](const std::string &d, const std::string &old) { write_file(d + "/taken.xbm", old); },
         "taken.xbm"},
        {"a file named with its extension", "taken.XBM",
         [](const std::string &d, const std::string &old) { write_file(d + "/taken.XBM", old); },
         "taken.XBM"},
        {"an empty file", "empty",
         [](const std::string &d, const std::string &) { write_file(d + "/empty.xbm", ""); },
         "empty.xbm"},
        {"a directory", "folder",
         [](const std::string &d, const std::string &old) {
             mkdir((d + "/folder.xbm").c_str(), 0755);
             write_file(d + "/folder.xbm/inside", old);
         },
         "folder.xbm"},
        {"a link to a file", "link",
         [](const std::string &d, const std::string &old) {
             write_file(d + "/target", old);
             EXPECT_EQ(symlink("target", (d + "/link.xbm").c_str()), 0);
         },
         "link.xbm"},
        {"a named pipe", "pipe",
         [](const std::string &d, const std::string &) {
             EXPECT_EQ(mkfifo((d + "/pipe.xbm").c_str(), 0644), 0);
         },
         "pipe.xbm"},
        {"a dangling link", "dangling",
         [](const std::string &d, const std::string &) {
             EXPECT_EQ(symlink("nowhere", (d + "/dangling.xbm").c_str()), 0);
         },
         "dangling.xbm"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        write_file(screen, fresh_screen());
        c.make(dir, kOld);
        std::string kept = dir + "/" + c.kept;
        EXPECT_EQ(utimensat(AT_FDCWD, kept.c_str(), kPast, AT_SYMLINK_NOFOLLOW), 0);
        Snapshot before = snapshot(kept), target_before = snapshot(dir + "/target");
        Snapshot inside_before = snapshot(kept + "/inside");
        EXPECT_EQ(bitpane({"/s", c.name, "16", "2"}), 5);
        EXPECT_EQ(out, "\r\n[" + std::string(c.name) + "]" + messages::kCannotCreate);
        expect_same(before, snapshot(kept));
        expect_same(target_before, snapshot(dir + "/target"));
        expect_same(inside_before, snapshot(kept + "/inside"));
        EXPECT_FALSE(exists("nowhere")) << "a dangling link is followed";
    }
}

// A file at the screen location that cannot be used: status 9, one line on
// standard error naming it, nothing else done, the file unchanged.
TEST_F(RealRun, ScreenFilesThatCannotBeUsed) {
    std::string good = fresh_screen();
    std::string foreign = good, newer = good;
    std::memcpy(foreign.data(), "GIF89a\0\0", 8);
    newer[8] = 2;
    struct Case {
        const char *what;
        std::string bytes;
        mode_t mode;
        bool as_nobody;
        bool immutable; // chattr +i: not even root may open it for writing
    };
    const Case kCases[] = {
        {"read-only", good, 0444, true, false},
        {"immutable", good, 0666, false, true},
        {"foreign (wrong magic)", foreign, 0666, false, false},
        {"truncated", good.substr(0, good.size() - 1), 0666, false, false},
        {"one byte too long", good + '\0', 0666, false, false},
        {"empty", "", 0666, false, false},
        {"of a newer version", newer, 0666, false, false},
    };
    // The read-only case runs as nobody, who needs to reach the directory.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    write_file(dir + "/pic.xbm", "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n"
                                 "   0x01}; ");
    ASSERT_EQ(chmod((dir + "/pic.xbm").c_str(), 0644), 0);
    for (const Case &c : kCases) {
        const std::vector<std::string> kRuns[] = {{"pic"}, {"/s", "saved", "16", "2"}};
        for (const auto &args : kRuns) {
            SCOPED_TRACE(std::string(c.what) + ", " + args[0]);
            write_file(screen, c.bytes);
            ASSERT_EQ(chmod(screen.c_str(), c.mode), 0);
            const timespec kPast[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, screen.c_str(), kPast, 0), 0);
            if (c.as_nobody && kUnderEmulator) {
                std::printf("[ under an emulator: the run as nobody is skipped ]\n");
                continue;
            }
            if (c.immutable && !chattr("+i", screen)) {
                std::printf("[ chattr +i does not work here: the immutable case is skipped ]\n");
                continue;
            }
            Snapshot before = snapshot(screen);
            // As nobody, so that permission bits count, also for root. The
            // screen is named from dir, which nobody may not reach from /
            // (a clone in a 0700 home).
            std::string named = c.as_nobody ? "screen" : screen;
            EXPECT_EQ(bitpane(args, {.env = {{"BITPANE_SCREEN", named}},
                                     .user = c.as_nobody ? "nobody" : nullptr}),
                      9);
            EXPECT_EQ(out, "") << "something was done before the screen was opened";
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
            EXPECT_NE(err.find(named), std::string::npos) << err;
            expect_same(before, snapshot(screen));
            EXPECT_FALSE(exists("saved.xbm"));
            if (c.immutable) {
                EXPECT_TRUE(chattr("-i", screen));
            }
            ASSERT_EQ(chmod(screen.c_str(), 0644), 0);
        }
    }
}

// A folder of the default location that cannot be made: the run says why
// mkdir failed, not what a later step found in its place.
TEST_F(RealRun, AFolderOfTheScreenThatCannotBeMade) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0); // nobody may pass
    ASSERT_EQ(mkdir((dir + "/closed").c_str(), 0555), 0);
    write_file(dir + "/file", "");
    write_file(dir + "/pic.xbm", xbm_text("pic", 8, 1, {0x01}));
    struct Case {
        const char *home; // relative to dir, which nobody may not reach from /
        const char *user;
        const char *why;
    };
    const Case kCases[] = {
        {"closed", "nobody", "Permission denied"},
        {"file", nullptr, "Not a directory"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.home);
        if (c.user != nullptr && geteuid() != 0) {
            std::printf("[ not root: the run as %s is skipped ]\n", c.user);
            continue;
        }
        if (c.user != nullptr && kUnderEmulator) {
            std::printf("[ under an emulator: the run as %s is skipped ]\n", c.user);
            continue;
        }
        Env env = {
            {"BITPANE_SCREEN", std::nullopt}, {"XDG_STATE_HOME", std::nullopt}, {"HOME", c.home}};
        EXPECT_EQ(bitpane({"pic"}, {.env = env, .user = c.user}), 9);
        EXPECT_EQ(err, std::string("bitpane: ") + c.home +
                           "/.local/state/bitpane/screen: " + c.why + "\n");
    }
}

} // namespace
