// Where F12 puts its screenshot, with real faults: a new file that appears
// under its name only whole, the name's suffix going on however many are
// taken, a folder the user may not write (as nobody), a full tmpfs and a
// real signal in the middle of the write; each in a folder that takes files
// without a name and in one that does not.
#include "full_tmpfs.hpp"
#include "stop_at_syscall.hpp"
#include "view_fixture.hpp"

#include <ctime>
#include <pwd.h>
#include <sys/syscall.h>

namespace {

using namespace view_test;

struct FolderCase {
    const char *name;
    const char *probe_mode; // the probe's second argument
    bool signal_waits;      // a signal during the write lets the file be finished first
};

void PrintTo(const FolderCase &c, std::ostream *os) {
    *os << c.name;
}

const FolderCase kFolders[] = {
    {"files_without_a_name", "tmpfile", false},
    {"no_files_without_a_name", "no-tmpfile", true},
};

// The probe is copied into a folder every user may enter from below, so
// that nobody can run it whatever the folders above allow.
class Screenshot : public ViewTest, public ::testing::WithParamInterface<FolderCase> {
  protected:
    fs::path pub = dir / "pub";

    void SetUp() override {
        ViewTest::SetUp();
        fs::create_directory(pub);
        ASSERT_EQ(chmod(pub.c_str(), 0777), 0);
        fs::copy_file(SCREENSHOT_PROBE, pub / "probe");
        ASSERT_EQ(chmod((pub / "probe").c_str(), 0755), 0);
    }

    // In folder, a folder of pub or pub itself, as user.
    RunOptions in(const fs::path &folder, const char *user = nullptr) {
        RunOptions o;
        o.dir = folder.string();
        o.user = user;
        o.env.push_back({"TZ", "UTC"});
        return o;
    }

    RunResult shoot(const fs::path &folder, const char *scale = "1", const char *user = nullptr) {
        return run_program(folder == pub ? "./probe" : "../probe", {scale, GetParam().probe_mode},
                           in(folder, user));
    }

    std::set<std::string> screenshots(const fs::path &folder) {
        std::set<std::string> names;
        for (auto &e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("bitpane-", 0) == 0)
                names.insert(e.path().filename().string());
        return names;
    }

    static std::string stamp(std::time_t t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        char s[40];
        std::strftime(s, sizeof s, "bitpane-%Y%m%d-%H%M%S", &tm);
        return s;
    }

    static std::string wrote(const std::string &name) {
        return "bitpane-view: wrote " + name + "\n";
    }
};

TEST_P(Screenshot, AppearsWholeUnderANewName) {
    RunResult r = shoot(pub);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto names = screenshots(pub);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(r.out, wrote(*names.begin()));
    auto got = decode_any(pub / *names.begin());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, kW);
    EXPECT_EQ(got->height, kH);
    EXPECT_EQ(r.err, "");
}

// The names of the next ten seconds are taken up to -999: the suffix goes
// on to -1000, and no file that was there is touched.
TEST_P(Screenshot, SuffixGoesOnWithoutEnd) {
    std::time_t now = std::time(nullptr);
    std::set<std::string> taken;
    for (std::time_t t = now; t < now + 10; ++t)
        for (int n = 1; n <= 999; ++n) {
            std::string name = stamp(t);
            if (n > 1) name += '-' + std::to_string(n);
            taken.insert(name + ".png");
        }
    for (const std::string &name : taken) write_file(pub / name, {});
    RunResult r = shoot(pub);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto names = screenshots(pub);
    std::set<std::string> made;
    for (const std::string &name : names)
        if (taken.count(name) == 0) made.insert(name);
    ASSERT_EQ(made.size(), 1u);
    const std::string &name = *made.begin();
    EXPECT_EQ(r.out, wrote(name));
    EXPECT_EQ(name.substr(name.size() - 9), "-1000.png");
    EXPECT_TRUE(decode_any(pub / name));
    for (const std::string &old : taken) EXPECT_EQ(fs::file_size(pub / old), 0u) << old;
}

TEST_P(Screenshot, FolderTheUserMayNotWrite) {
    if (geteuid() != 0 || getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    fs::path ro = pub / "ro";
    fs::create_directory(ro);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    RunResult r = shoot(ro, "1", "nobody");
    std::string line = "bitpane-view: screenshot in " + fs::canonical(ro).string() + ": " +
                       std::strerror(EACCES) + "\n";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, line);
    EXPECT_TRUE(fs::is_empty(ro));
}

TEST_P(Screenshot, FullDiskLeavesNoFile) {
    fs::path full = pub / "full";
    fs::create_directory(full);
    FullTmpfs disk(full.string(), "256k");
    if (!disk.why_not.empty()) GTEST_SKIP() << disk.why_not;
    ASSERT_TRUE(disk.fill());
    RunResult r = shoot(full, "4");
    std::string line = "bitpane-view: screenshot in " + fs::canonical(full).string() + ": " +
                       std::strerror(ENOSPC) + "\n";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(std::distance(fs::directory_iterator(full), {}), 1) << "only the filler";
}

// An ending signal at the first write of the picture ends the run by that
// signal, with no file of the screenshot's name, nor any other, left; or,
// where the picture goes to a temporary name first, once the file is whole
// under its own name and the temporary one gone.
TEST_P(Screenshot, EndingSignalDuringTheWrite) {
    for (int number : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(number));
        for (auto &e : fs::directory_iterator(pub))
            if (e.path().filename() != "probe") fs::remove(e.path());
        auto run =
            signalled_at(SYS_write, number, "./probe", {"4", GetParam().probe_mode}, in(pub));
        if (!run) GTEST_SKIP() << "ptrace is not allowed here: " << std::strerror(errno);
        EXPECT_EQ(run->signal, number) << run->status << " " << run->out << run->err;
        auto names = screenshots(pub);
        EXPECT_EQ(std::distance(fs::directory_iterator(pub), {}), 1 + std::ssize(names));
        if (!GetParam().signal_waits) {
            EXPECT_TRUE(names.empty());
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        auto got = decode_any(pub / *names.begin());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width, kW * 4);
    }
}

INSTANTIATE_TEST_SUITE_P(View, Screenshot, ::testing::ValuesIn(kFolders),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
