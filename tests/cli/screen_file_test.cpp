// Where the screen file lives, how it is made, and what is never written.
#include "support/fixtures.hpp"
#include "support/run.hpp"
#include "support/screen_image.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the built program as a child process in a temporary folder and judges it from outside: by
// its exit status, its output, and the bytes and mode bits of the files it leaves. A test picks
// the screen's location through the environment it hands to bitpane(), lays out pictures or a
// prepared screen file under dir, and then compares what it finds there. gtest builds a new
// fixture, and so a new dir, for each test. Where a loop reuses a path, the old file must be
// rewritten or removed before the next pass.
class ScreenFile : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    // Runs also when a failed ASSERT has left the test body early, so the folder still goes.
    ~ScreenFile() override {
        remove_tree(dir);
    }
    // The run starts in dir, so the argument "p" finds dir/p.xbm. A variable given as nullopt is
    // unset for the run.
    RunResult bitpane(const std::vector<std::string> &args, Env env) {
        RunOptions options;
        options.dir = dir;
        options.env = std::move(env);
        return run_program(BITPANE, args, options);
    }
};

TEST_F(ScreenFile, MadeCompleteWhereTheEnvironmentSays) {
    write_file(dir + "/p.xbm", xbm_text("p", 8, 1, {0x00}));
    struct Case {
        Env env;
        std::string made; // relative to dir
        bool private_dirs;
    } cases[] = {
        {{{"BITPANE_SCREEN", dir + "/s"}}, "s", false},
        {{{"BITPANE_SCREEN", std::nullopt}, {"XDG_STATE_HOME", dir + "/state"}},
         "state/bitpane/screen",
         true},
        {{{"BITPANE_SCREEN", std::nullopt},
          {"XDG_STATE_HOME", std::nullopt},
          {"HOME", dir + "/home"}},
         "home/.local/state/bitpane/screen",
         true},
        // A relative XDG_STATE_HOME is ignored, not taken from the current folder.
        {{{"BITPANE_SCREEN", std::nullopt}, {"XDG_STATE_HOME", "state2"}, {"HOME", dir + "/home2"}},
         "home2/.local/state/bitpane/screen",
         true},
    };
    // The cases name four different paths, so no run can pass on a file that an earlier one made.
    for (const Case &c : cases) {
        RunResult r = bitpane({"p"}, c.env);
        EXPECT_EQ(r.status, 0) << c.made << r.err;
        std::string s = read_file(dir + "/" + c.made);
        ScreenImage want(ScreenImage::Mode::set); // by the load
        // The picture's eight bits are 0, and a load stores them inverted, so byte 0 of planes 0
        // to 2 becomes 0xFF.
        for (int p = 0; p < 3; ++p) want.plane(p, 0) = 0xFF;
        EXPECT_TRUE(s == want.bytes) << c.made;
        // Readable by every viewer the umask lets read it, as any new file.
        mode_t mask = umask(0);
        // The umask can be read only by setting it, so this second call puts the old value back.
        umask(mask);
        struct stat made;
        ASSERT_EQ(stat((dir + "/" + c.made).c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask) << c.made;
        if (c.private_dirs) {
            struct stat st;
            // Cuts the 7 characters of "/screen": "state/bitpane/screen" has 20, and the 13 kept
            // are "state/bitpane".
            std::string parent = (dir + "/" + c.made).substr(0, dir.size() + 1 + c.made.size() - 7);
            ASSERT_EQ(stat(parent.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << parent;
        }
    }
    // Had the relative value been used, the folder would be here, as dir is the run's current
    // folder.
    EXPECT_FALSE(file_exists(dir + "/state2"));
}

TEST_F(ScreenFile, AForeignFileIsNeverWritten) {
    std::string screen = dir + "/screen";
    std::string good = ScreenImage().bytes;
    std::string newer = good;
    newer[pc98::kVersionByte] = 2;
    std::string magic = good;
    magic[0] = 'X';
    // Each content breaks one thing in an otherwise good image; "short" and "long" miss the right
    // size of 131,104 by a single byte.
    struct Case {
        const char *what;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"short", good.substr(0, 131103), "wrong size"},
        {"long", good + "x", "wrong size"},
        {"empty", "", "wrong size"},
        {"magic", magic, "wrong magic"},
        {"version 2", newer, "version"},
    };
    write_file(dir + "/p.xbm", xbm_text("p", 8, 1, {0x00}));
    for (const Case &c : cases) {
        // A load and a save must both refuse the file, and the save must do so before it makes
        // out.xbm.
        for (auto args : {std::vector<std::string>{"p"}, {"/s", "out", "8", "1"}}) {
            write_file(screen, c.bytes);
            RunResult r = bitpane(args, {{"BITPANE_SCREEN", screen}});
            EXPECT_EQ(r.status, 9) << c.what;
            EXPECT_EQ(r.out, "") << c.what << ": nothing else is done";
            EXPECT_NE(r.err.find(screen), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_TRUE(read_file(screen) == c.bytes) << c.what;
            EXPECT_FALSE(file_exists(dir + "/out.xbm"));
        }
    }
    // What is at the location is no file to map: the line says why.
    mkdir((dir + "/folder").c_str(), 0700);
    // Nothing opens the other end of this FIFO, so a run that waited for one would hang instead of
    // ending with status 9.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Place {
        const char *what;
        std::string path;
        const char *reason;
    } places[] = {
        {"a folder", dir + "/folder", "Is a directory"},
        {"a FIFO", dir + "/fifo", "not a regular file"},
        {"an explicit location's folders are not made", dir + "/no/such/screen",
         "No such file or directory"},
    };
    RunResult r;
    for (const Place &place : places) {
        r = bitpane({"p"}, {{"BITPANE_SCREEN", place.path}});
        EXPECT_EQ(r.status, 9) << place.what;
        EXPECT_EQ(r.err, "bitpane: " + place.path + ": " + place.reason + "\n") << place.what;
    }
    // With all three variables unset there is nothing to derive a location from, and the message
    // must name HOME.
    r = bitpane({"p"}, {{"BITPANE_SCREEN", std::nullopt},
                        {"XDG_STATE_HOME", std::nullopt},
                        {"HOME", std::nullopt}});
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.err.find("HOME"), std::string::npos) << r.err;
}

TEST_F(ScreenFile, RunsStartingAtOnceShareOneScreen) {
    // Eight runs race to make the missing file; each draws its own row.
    const int runs = 8;
    // The value i + 1 is different for each run and never 0, so a lost or misplaced row shows.
    for (int i = 0; i < runs; ++i)
        write_file(dir + "/p" + std::to_string(i) + ".xbm",
                   xbm_text("p", 8, 1, {static_cast<std::uint8_t>(i + 1)}));
    std::string screen = dir + "/screen";
    for (int round = 0; round < 5; ++round) {
        // Without this only the first round would have a missing file to race for.
        unlink(screen.c_str());
        std::vector<pid_t> children;
        for (int i = 0; i < runs; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                RunResult r = bitpane({"p" + std::to_string(i), "0", std::to_string(i)},
                                      {{"BITPANE_SCREEN", screen}});
                // _exit ends the child here; returning would run the fixture's destructor and
                // delete dir under the other runs.
                _exit(r.status);
            }
            children.push_back(pid);
        }
        // All children must have ended before the file is read, or a row could still be missing.
        for (pid_t pid : children) {
            int status;
            waitpid(pid, &status, 0);
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        ScreenImage s = ScreenImage::from(read_file(screen));
        ASSERT_EQ(s.bytes.size(), ScreenImage::kSize);
        EXPECT_EQ(s.bytes.substr(0, 8), "PC98VRAM");
        // If one run's new file replaced another's, the row drawn on the replaced file would be
        // gone.
        for (int i = 0; i < runs; ++i) {
            // XBM 0000 0ccc (c = i + 1) turned into plane bits: reversed, inverted.
            int xbm = i + 1, plane = 0;
            // For i = 2, xbm is 0000 0011, the mirrored value is 0xC0, and the byte expected in
            // the plane is 0x3F. A row takes 80 bytes, so it stands at offset 160.
            for (int b = 0; b < 8; ++b)
                if (xbm & (1 << b)) plane |= 0x80 >> b;
            EXPECT_EQ(s.plane(2, i * 80), static_cast<std::uint8_t>(~plane))
                << "row " << i << ", round " << round;
        }
        int names = 0;
        // Counts names that begin with "screen", so a temporary file with a suffix would make it
        // 2.
        for (auto &entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string().rfind("screen", 0) == 0) ++names;
        EXPECT_EQ(names, 1) << "no half-made files are left";
    }
}

// A save's file gets 0666 less the umask, also in the run that had to make
// the screen file first: making it must leave the umask as it found it.
TEST_F(ScreenFile, ASaveThatMadeTheScreenKeepsTheUmask) {
    // These masks give files of mode 0644, 0640 and 0600.
    const mode_t kMasks[] = {022, 027, 077};
    for (mode_t mask : kMasks)
        for (bool screen_there : {false, true}) {
            // The trace shows the mask in decimal: 022 reads as 18.
            SCOPED_TRACE(std::to_string(mask) +
                         (screen_there ? ", screen there" : ", screen made"));
            std::string screen = dir + "/screen";
            if (screen_there) write_file(screen, ScreenImage().bytes);
            // The child inherits this umask. It is restored right after the run, before an ASSERT
            // can leave the test with it changed.
            mode_t before = umask(mask);
            RunResult r = bitpane({"/s", "out", "8", "1"}, {{"BITPANE_SCREEN", screen}});
            umask(before);
            EXPECT_EQ(r.status, 0) << r.err;
            struct stat st;
            ASSERT_EQ(stat((dir + "/out.xbm").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
            ASSERT_EQ(stat(screen.c_str(), &st), 0);
            // A screen that was there already got its mode from write_file under the test's own
            // umask, so it says nothing about the run.
            if (!screen_there) {
                EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
            }
            // A mode is given at creation, so both files must go before the next mask is tried.
            unlink((dir + "/out.xbm").c_str());
            unlink(screen.c_str());
        }
}

// A screen name as long as a path may not be (4,096 bytes with its end) is
// refused whole, never cut to a shorter name that could be made.
TEST_F(ScreenFile, ANameTooLongIsRefusedWhole) {
    std::string name;
    // 2,046 times "./" is 4,092 bytes, and "scrx" makes 4,096 before the ending NUL. The name
    // still points into dir, so a shortened one could really be made.
    for (int i = 0; i < 2046; ++i) name += "./";
    name += "scrx"; // cut by one byte, it would name scr
    ASSERT_EQ(name.size(), 4096u);
    write_file(dir + "/p.xbm", xbm_text("p", 8, 1, {0x00}));
    RunResult r = bitpane({"p"}, {{"BITPANE_SCREEN", name}});
    EXPECT_EQ(r.status, 9);
    const std::string kWhy = ": path too long\n";
    // Guards the subtraction below, which would wrap around on a shorter message.
    ASSERT_GE(r.err.size(), kWhy.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - kWhy.size()), kWhy);
    EXPECT_FALSE(file_exists(dir + "/scr"));
}
