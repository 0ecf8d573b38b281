// --png targets as cp and the shell's > treat them, run for real: names of
// descriptors written through them (a pipe, >>, a terminal refused, a
// closed one reported), files the user could not write with >, owners and
// groups kept, and a real signal in the middle of a write.
#include "full_tmpfs.hpp"
#include "stop_at_syscall.hpp"
#include "view_fixture.hpp"

#include "support/run.hpp"

#include <pwd.h>
#include <sys/syscall.h>
#include <thread>

namespace {

using namespace view_test;

std::string text(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

Bytes bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

class PngTarget : public ViewTest {
  protected:
    Screen s;
    fs::path screen;

    void SetUp() override {
        ViewTest::SetUp();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) s.dot(x, y, (x / 5 + y / 3) % 8);
        screen = dir / "screen";
        write_file(screen, s.bytes);
    }

    RunOptions in_dir(RunOptions o = {}) {
        o.dir = dir.string();
        o.env.push_back({"BITPANE_SCREEN", screen.string()});
        return o;
    }

    ::testing::AssertionResult holds(const fs::path &p) {
        auto got = decode_png(p);
        if (!got) return ::testing::AssertionFailure() << p << " is no 640 x 400 PNG";
        return same_picture(expected_rgb(s), *got);
    }

    ::testing::AssertionResult is_the_picture(const Bytes &png) {
        auto got = decode_any({}, png);
        if (!got) return ::testing::AssertionFailure() << png.size() << " bytes, no PNG";
        return same_picture(expected_rgb(s), got->rgb);
    }
};

// Reads a pipe until its last writer has closed it.
struct PipeReader {
    int ends[2] = {-1, -1};
    Bytes got;
    std::thread thread;
    PipeReader() {
        if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
        thread = std::thread([this] {
            unsigned char buf[4096];
            for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) != 0;)
                if (n > 0) got.insert(got.end(), buf, buf + n);
        });
    }
    // After the run: its write end is closed here, the reader sees the end.
    Bytes all() {
        close(ends[1]);
        thread.join();
        close(ends[0]);
        return got;
    }
};

// Standard output as the shell would set it up; what the picture went to.
enum class Out { kPipe, kAppend, kTruncate };

struct DescriptorCase {
    const char *name;
    const char *png;            // what --png is given
    Out out;                    // what standard output is
    const char *link = nullptr; // when set, --png names this link to png instead
    bool to_stderr = false;     // the picture goes to standard error
};

void PrintTo(const DescriptorCase &c, std::ostream *os) {
    *os << c.name;
}

const DescriptorCase kDescriptors[] = {
    {.name = "dash_to_a_pipe", .png = "-", .out = Out::kPipe},
    {.name = "dev_stdout_to_a_pipe", .png = "/dev/stdout", .out = Out::kPipe},
    {.name = "dev_fd_1_to_a_pipe", .png = "/dev/fd/1", .out = Out::kPipe},
    {.name = "proc_self_fd_1_to_a_pipe", .png = "/proc/self/fd/1", .out = Out::kPipe},
    {.name = "dev_stdout_appending", .png = "/dev/stdout", .out = Out::kAppend},
    {.name = "dev_fd_1_appending", .png = "/dev/fd/1", .out = Out::kAppend},
    {.name = "proc_self_fd_1_appending", .png = "/proc/self/fd/1", .out = Out::kAppend},
    {.name = "dev_stdout_truncating", .png = "/dev/stdout", .out = Out::kTruncate},
    {.name = "link_to_dev_stdout", .png = "/dev/stdout", .out = Out::kPipe, .link = "out.png"},
    {.name = "dev_stderr", .png = "/dev/stderr", .out = Out::kPipe, .to_stderr = true},
    {.name = "dev_fd_2", .png = "/dev/fd/2", .out = Out::kPipe, .to_stderr = true},
};

class Descriptor : public PngTarget, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(Descriptor, IsWrittenThroughInPlace) {
    const DescriptorCase &c = GetParam();
    fs::path log = dir / "log";
    const std::string kOld = "a line already in the log\n";
    std::string png = c.png;
    if (c.link != nullptr) {
        fs::create_symlink(c.png, dir / c.link);
        png = c.link;
    }
    std::optional<PipeReader> pipe;
    int out = -1;
    if (c.out == Out::kPipe) {
        pipe.emplace();
        out = pipe->ends[1];
    } else {
        write_file(log, bytes(kOld));
        out = open(log.c_str(), O_WRONLY | (c.out == Out::kAppend ? O_APPEND : O_TRUNC));
        ASSERT_GE(out, 0);
    }
    struct stat before;
    ASSERT_EQ(fstat(out, &before), 0);
    RunOptions o = in_dir();
    o.stdout_fd = out;
    RunResult r = run_program(BITPANE_VIEW, {"--png", png}, o);
    Bytes got = pipe ? pipe->all() : read_file(log);
    if (!pipe) close(out);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.to_stderr) {
        EXPECT_TRUE(is_the_picture(bytes(r.err)));
        EXPECT_TRUE(got.empty()) << got.size();
        return;
    }
    EXPECT_EQ(r.err, "");
    if (c.out == Out::kAppend) {
        ASSERT_GT(got.size(), kOld.size());
        EXPECT_EQ(text(Bytes(got.begin(), got.begin() + kOld.size())), kOld);
        got.erase(got.begin(), got.begin() + kOld.size());
    }
    EXPECT_TRUE(is_the_picture(got));
    // Written in place: the log is the file it was, nothing was made beside it.
    if (!pipe) {
        struct stat after;
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    if (c.link != nullptr) {
        EXPECT_EQ(fs::read_symlink(dir / c.link).string(), c.png);
    }
    std::set<std::string> want{screen.string()};
    if (!pipe) want.insert(log.string());
    if (c.link != nullptr) want.insert((dir / c.link).string());
    EXPECT_EQ(listing(), want);
}

INSTANTIATE_TEST_SUITE_P(View, Descriptor, ::testing::ValuesIn(kDescriptors),
                         [](const auto &p) { return std::string(p.param.name); });

// Where the picture cannot go through a descriptor: status 1, one line,
// nothing written anywhere.
enum class Stdout { kTerminal, kClosed, kFile };

struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    Stdout out;
    const char *err;
};

void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.name;
}

const RefusedCase kRefused[] = {
    {"dash_on_a_terminal",
     {"--png", "-"},
     Stdout::kTerminal,
     "bitpane-view: -: standard output is a terminal; a PNG would garble it\n"},
    {"dev_stdout_on_a_terminal",
     {"--png", "/dev/stdout"},
     Stdout::kTerminal,
     "bitpane-view: /dev/stdout: standard output is a terminal; a PNG would garble it\n"},
    {"dash_closed",
     {"--png", "-"},
     Stdout::kClosed,
     "bitpane-view: -: standard output is closed\n"},
    {"dev_fd_1_closed",
     {"--png", "/dev/fd/1"},
     Stdout::kClosed,
     "bitpane-view: /dev/fd/1: standard output is closed\n"},
#ifdef BITPANE_VIEW_SIXEL
    {"sixel_closed",
     {"--sixel"},
     Stdout::kClosed,
     "bitpane-view: --sixel: standard output is closed\n"},
#else
    {"sixel_closed",
     {"--sixel"},
     Stdout::kClosed,
     "bitpane-view: --sixel: not in this build, which was made without libsixel (use --png "
     "FILE)\n"},
#endif
    {"descriptor_not_open",
     {"--png", "/dev/fd/7"},
     Stdout::kFile,
     "bitpane-view: /dev/fd/7: descriptor 7 is not open\n"},
};

class Refused : public PngTarget, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, SaysWhyAndWritesNothing) {
    const RefusedCase &c = GetParam();
    RunOptions o = in_dir();
    int master = -1;
    if (c.out == Stdout::kTerminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        o.stdout_fd = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(o.stdout_fd, 0);
    }
    if (c.out == Stdout::kClosed) o.closed = {1};
    RunResult r = run_program(BITPANE_VIEW, c.args, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    if (master >= 0) {
        // Nothing reached the terminal.
        close(o.stdout_fd);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char buf[64];
        EXPECT_LE(read(master, buf, sizeof buf), 0);
        close(master);
    }
    EXPECT_EQ(listing(), std::set<std::string>{screen.string()});
}

INSTANTIATE_TEST_SUITE_P(View, Refused, ::testing::ValuesIn(kRefused),
                         [](const auto &p) { return std::string(p.param.name); });

// For a user, a 0444 file of one's own is refused as the shell's > refuses it.
TEST_F(PngTarget, ReadOnlyFileOfOnesOwn) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write it; OtherUser runs this as nobody";
    fs::path png = dir / "keep.png";
    write_file(png, bytes("old"));
    ASSERT_EQ(chmod(png.c_str(), 0444), 0);
    Unchanged before(png);
    auto files = listing();
    RunResult r = run_program(BITPANE_VIEW, {"--png", "keep.png"}, in_dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("bitpane-view: keep.png: ") + std::strerror(EACCES) + "\n");
    EXPECT_TRUE(before.check());
    EXPECT_EQ(listing(), files);
}

// Another user: nobody runs a copy of the viewer from a folder of its own,
// reached from its working folder, so that the folders above it need not
// let nobody in.
class OtherUser : public PngTarget {
  protected:
    fs::path pub;
    uid_t nobody = 0;
    gid_t nogroup = 0;

    void SetUp() override {
        PngTarget::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody and to own files";
        const passwd *pw = getpwnam("nobody");
        if (pw == nullptr) GTEST_SKIP() << "no user nobody";
        nobody = pw->pw_uid;
        nogroup = pw->pw_gid;
        pub = dir / "pub";
        fs::create_directory(pub);
        ASSERT_EQ(chmod(pub.c_str(), 0777), 0);
        fs::copy_file(BITPANE_VIEW, pub / "bitpane-view");
        ASSERT_EQ(chmod((pub / "bitpane-view").c_str(), 0755), 0);
        write_file(pub / "screen", s.bytes);
        ASSERT_EQ(chmod((pub / "screen").c_str(), 0644), 0);
    }

    RunOptions as(const char *user, RunOptions o = {}) {
        o.dir = pub.string();
        o.user = user;
        o.env.push_back({"BITPANE_SCREEN", "screen"});
        return o;
    }

    RunResult view_as(const char *user, const char *png, RunOptions o = {}) {
        return run_program("./bitpane-view", {"--png", png}, as(user, std::move(o)));
    }

    void make(const char *name, mode_t mode, uid_t uid, gid_t gid) {
        write_file(pub / name, bytes("old"));
        ASSERT_EQ(chown((pub / name).c_str(), uid, gid), 0);
        ASSERT_EQ(chmod((pub / name).c_str(), mode), 0);
    }

    ::testing::AssertionResult owned(const char *name, mode_t mode, uid_t uid, gid_t gid) {
        struct stat st;
        if (stat((pub / name).c_str(), &st) != 0) return ::testing::AssertionFailure() << "gone";
        if ((st.st_mode & 07777) != mode || st.st_uid != uid || st.st_gid != gid)
            return ::testing::AssertionFailure() << std::oct << (st.st_mode & 07777) << std::dec
                                                 << " " << st.st_uid << ":" << st.st_gid;
        return ::testing::AssertionSuccess();
    }

    std::set<std::string> pub_files() {
        std::set<std::string> names;
        for (auto &e : fs::directory_iterator(pub)) names.insert(e.path().filename().string());
        return names;
    }
};

// What the shell's > would refuse is refused; root may, as cp and > let root.
TEST_F(OtherUser, FileThatCouldNotBeWrittenWithRedirection) {
    make("keep.png", 0444, nobody, nogroup);
    auto files = pub_files();
    Unchanged before(pub / "keep.png");
    RunResult r = view_as("nobody", "keep.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("bitpane-view: keep.png: ") + std::strerror(EACCES) + "\n");
    EXPECT_TRUE(before.check());
    EXPECT_EQ(pub_files(), files);

    // The same as root: replaced, the mode and owner kept.
    r = view_as(nullptr, "keep.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(holds(pub / "keep.png"));
    EXPECT_TRUE(owned("keep.png", 0444, nobody, nogroup));
    EXPECT_EQ(pub_files(), files);
}

// A replaced file keeps its owner and group, when root writes over a
// user's file as with sudo; and nobody writes its own file as before.
TEST_F(OtherUser, ReplacedFileKeepsOwnerAndGroup) {
    make("theirs.png", 0640, nobody, nogroup);
    make("own.png", 0600, nobody, nogroup);
    auto files = pub_files();
    RunResult r = view_as(nullptr, "theirs.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(holds(pub / "theirs.png"));
    EXPECT_TRUE(owned("theirs.png", 0640, nobody, nogroup));
    r = view_as("nobody", "own.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(holds(pub / "own.png"));
    EXPECT_TRUE(owned("own.png", 0600, nobody, nogroup));
    EXPECT_EQ(pub_files(), files);
}

// A file nobody may write but not replace with its owner kept (the new file
// would be nobody's), also in a sticky folder, is written in place as cp and
// > write it: the same file, owner, group and mode.
struct InPlaceCase {
    const char *name;
    mode_t folder;
    uid_t owner; // and group
};

const InPlaceCase kInPlace[] = {
    {.name = "file_of_roots", .folder = 0777, .owner = 0},
    {.name = "sticky_folder_file_of_another_user", .folder = 01777, .owner = 1},
};

class WrittenInPlace : public OtherUser, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(WrittenInPlace, OwnerGroupAndModeKept) {
    const InPlaceCase &c = GetParam();
    ASSERT_EQ(chmod(pub.c_str(), c.folder), 0);
    make("theirs.png", 0666, c.owner, c.owner);
    struct stat old;
    ASSERT_EQ(stat((pub / "theirs.png").c_str(), &old), 0);
    auto files = pub_files();
    RunResult r = view_as("nobody", "theirs.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holds(pub / "theirs.png"));
    EXPECT_TRUE(owned("theirs.png", 0666, c.owner, c.owner));
    struct stat now;
    ASSERT_EQ(stat((pub / "theirs.png").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino) << "renamed over, not written in place";
    EXPECT_EQ(pub_files(), files);
}

INSTANTIATE_TEST_SUITE_P(View, WrittenInPlace, ::testing::ValuesIn(kInPlace),
                         [](const auto &p) { return std::string(p.param.name); });

// A folder nobody may not write holds a file nobody may: no new name can be
// made beside it, so the file is written in place as cp and > write it,
// also where a link names it.
struct ReadOnlyFolderCase {
    const char *name;
    const char *png;
};

const ReadOnlyFolderCase kReadOnlyFolder[] = {
    {"the_file", "ro/shot.png"},
    {"a_link_to_it", "link.png"},
};

void PrintTo(const ReadOnlyFolderCase &c, std::ostream *os) {
    *os << c.name;
}

class ReadOnlyFolder : public OtherUser,
                       public ::testing::WithParamInterface<ReadOnlyFolderCase> {};

TEST_P(ReadOnlyFolder, FileIsWrittenInPlace) {
    fs::path ro = pub / "ro";
    fs::create_directory(ro);
    make("ro/shot.png", 0644, nobody, nogroup);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    fs::create_symlink("ro/shot.png", pub / "link.png");
    struct stat old;
    ASSERT_EQ(stat((ro / "shot.png").c_str(), &old), 0);
    auto files = pub_files();
    RunResult r = view_as("nobody", GetParam().png);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holds(ro / "shot.png"));
    EXPECT_TRUE(owned("ro/shot.png", 0644, nobody, nogroup));
    struct stat now;
    ASSERT_EQ(stat((ro / "shot.png").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(fs::read_symlink(pub / "link.png"), "ro/shot.png");
    EXPECT_EQ(pub_files(), files);
    EXPECT_EQ(std::distance(fs::directory_iterator(ro), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(View, ReadOnlyFolder, ::testing::ValuesIn(kReadOnlyFolder),
                         [](const auto &p) { return std::string(p.param.name); });

// A new name in a folder nobody may write: refused with the folder's own
// reason, and nothing is made.
TEST_F(OtherUser, NewNameInAFolderOneMayNotWrite) {
    fs::path ro = pub / "ro";
    fs::create_directory(ro);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    RunResult r = view_as("nobody", "ro/new.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("bitpane-view: ro/new.png: ") + std::strerror(EACCES) + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(ro), {}), 0);
}

// A file written in place is made whole and given its room first: a full
// disk, a file-size limit or an ending signal before the first byte leaves
// the old bytes as they were, and one during the write waits until the
// picture is whole. The file is root's, in a folder nobody may write, so
// that nobody writes it in place.
class InPlaceFault : public OtherUser {
  protected:
    const Bytes old = Bytes(5000, 'o'); // more than a block, less than the picture

    void put_old(const char *name) {
        write_file(pub / name, old);
        ASSERT_EQ(chmod((pub / name).c_str(), 0666), 0);
    }

    ::testing::AssertionResult kept(const char *name) {
        if (read_file(pub / name) != old) return ::testing::AssertionFailure() << "other bytes";
        return owned(name, 0666, 0, 0);
    }
};

TEST_F(InPlaceFault, FullDisk) {
    fs::create_directory(pub / "full");
    FullTmpfs disk((pub / "full").string(), "256k");
    if (!disk.why_not.empty()) GTEST_SKIP() << disk.why_not;
    put_old("full/theirs.png");
    ASSERT_TRUE(disk.fill());
    RunResult r =
        run_program("./bitpane-view", {"--scale", "4", "--png", "full/theirs.png"}, as("nobody"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("bitpane-view: full/theirs.png: ") + std::strerror(ENOSPC) + "\n");
    EXPECT_TRUE(kept("full/theirs.png"));
}

TEST_F(InPlaceFault, FileSizeLimit) {
    put_old("theirs.png");
    RunOptions o;
    o.limits = {{RLIMIT_FSIZE, 4096}}; // ulimit -f 4
    RunResult r =
        run_program("./bitpane-view", {"--scale", "4", "--png", "theirs.png"}, as("nobody", o));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("bitpane-view: theirs.png: ") + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(kept("theirs.png"));
}

TEST_F(InPlaceFault, SignalBeforeTheFirstByte) {
    put_old("theirs.png");
    auto run = signalled_at(SYS_fallocate, SIGTERM, "./bitpane-view", {"--png", "theirs.png"},
                            as("nobody"));
    if (!run) GTEST_SKIP() << "ptrace is not allowed here: " << std::strerror(errno);
    EXPECT_EQ(run->signal, SIGTERM) << run->status << " " << run->err;
    EXPECT_TRUE(kept("theirs.png"));
}

TEST_F(InPlaceFault, SignalDuringTheWrite) {
    put_old("theirs.png");
    struct stat before;
    ASSERT_EQ(stat((pub / "theirs.png").c_str(), &before), 0);
    auto files = pub_files();
    auto run =
        signalled_at(SYS_write, SIGTERM, "./bitpane-view", {"--png", "theirs.png"}, as("nobody"));
    if (!run) GTEST_SKIP() << "ptrace is not allowed here: " << std::strerror(errno);
    EXPECT_EQ(run->signal, SIGTERM) << run->status << " " << run->err;
    EXPECT_TRUE(holds(pub / "theirs.png"));
    EXPECT_TRUE(owned("theirs.png", 0666, 0, 0));
    struct stat now;
    ASSERT_EQ(stat((pub / "theirs.png").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(pub_files(), files);
}

// A terminal is refused as FILE by whatever name, as standard output on a
// terminal is; nothing reaches it. The terminal is standard input, and the
// controlling terminal of the run, as in a shell.
struct TerminalCase {
    const char *name;
    const char *png; // nullptr: the terminal's own name, as $(tty) gives it
    bool link;       // named through a link to it
    const char *why;
};

const char kThatIsATerminal[] = "that is a terminal; a PNG would garble it";

const TerminalCase kTerminals[] = {
    {"dev_tty", "/dev/tty", false, kThatIsATerminal},
    {"its_own_name", nullptr, false, kThatIsATerminal},
    {"a_link_to_it", nullptr, true, kThatIsATerminal},
    {"dev_fd_0", "/dev/fd/0", false, "standard input is a terminal; a PNG would garble it"},
};

void PrintTo(const TerminalCase &c, std::ostream *os) {
    *os << c.name;
}

class TerminalByName : public PngTarget, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalByName, IsRefused) {
    const TerminalCase &c = GetParam();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string tty = ptsname(master);
    RunOptions o = in_dir();
    o.stdin_fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(o.stdin_fd, 0);
    o.timeout_seconds = 10; // a picture sent to the terminal would fill it and wait
    std::string png = c.png != nullptr ? c.png : tty;
    if (c.link) {
        fs::create_symlink(png, dir / "tty.png");
        png = "tty.png";
    }
    auto files = listing();
    RunResult r = run_program("setsid", {"--wait", "--ctty", BITPANE_VIEW, "--png", png}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitpane-view: " + png + ": " + c.why + "\n");
    close(o.stdin_fd);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char buf[64];
    EXPECT_LE(read(master, buf, sizeof buf), 0) << "the terminal got bytes";
    close(master);
    EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(View, TerminalByName, ::testing::ValuesIn(kTerminals),
                         [](const auto &p) { return std::string(p.param.name); });

// A real signal in the middle of a write: at the first write, the
// picture's first bytes, with the new file made beside the old one.
std::optional<RunResult> signalled_in_first_write(const std::vector<std::string> &args, int number,
                                                  RunOptions o) {
    return signalled_at(SYS_write, number, BITPANE_VIEW, args, std::move(o));
}

struct SignalCase {
    int number;
    bool ends = true;            // else the viewer goes on and finishes
    bool ignored_before = false; // ignored by the caller, as nohup does
    bool new_file = false;       // no out.png before the run
};

// Every signal whose default action ends a process, but SIGKILL.
std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (int number :
         {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,       SIGFPE,
          SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,  SIGSTKFLT,    SIGXCPU,
          SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX})
        cases.push_back({number});
    // A failed write, not a death: the viewer ignores it itself.
    cases.push_back({SIGXFSZ, false});
    // What the caller ignores stays ignored.
    cases.push_back({SIGINT, false, true});
    cases.push_back({SIGHUP, false, true});
    // A new file: nothing of it is left.
    cases.push_back({SIGTERM, true, false, true});
    return cases;
}

std::string signal_name(const SignalCase &c) {
    const char *abbrev = c.number < SIGRTMIN ? sigabbrev_np(c.number) : nullptr;
    std::string name = abbrev != nullptr ? abbrev : "RT" + std::to_string(c.number - SIGRTMIN);
    return (c.ignored_before ? "ignored_" : c.new_file ? "new_file_" : "") + name;
}

void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << signal_name(c);
}

class SignalMidWrite : public PngTarget, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalMidWrite, LeavesTheOldFileAndNoOther) {
    const SignalCase &c = GetParam();
    fs::path png = dir / "out.png";
    if (!c.new_file) {
        write_file(png, bytes("old"));
        ASSERT_EQ(chmod(png.c_str(), 0640), 0);
    }
    Unchanged before(png);
    auto files = listing();
    RunOptions o = in_dir();
    if (c.ignored_before) o.ignored = {c.number};
    // A sanitized viewer would take these faults itself, with its own report.
    const char *asan = std::getenv("ASAN_OPTIONS");
    o.env.push_back({"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                         ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"});
    auto run = signalled_in_first_write({"--scale", "4", "--png", "out.png"}, c.number, o);
    if (!run) GTEST_SKIP() << "ptrace is not allowed here: " << std::strerror(errno);
    RunResult &r = *run;
    if (c.ends) {
        EXPECT_EQ(r.signal, c.number) << r.status << " " << r.err;
        EXPECT_TRUE(before.check());
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        auto got = decode_any(png);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width, kW * 4);
        files.insert(png.string());
    }
    EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(View, SignalMidWrite, ::testing::ValuesIn(signal_cases()),
                         [](const auto &p) { return signal_name(p.param); });

// Owners and groups that differ from the writer's in one id only: the file
// keeps both, replaced where the writer may give it them, in place where not.
namespace owners {

enum class Id { kRoot, kNobody, kDaemon }; // daemon: neither nobody nor in its group

struct OwnerCase {
    const char *name;
    const char *user; // who runs the viewer; nullptr: root
    Id owner, group;
    mode_t mode;
    bool in_place;
};

void PrintTo(const OwnerCase &c, std::ostream *os) {
    *os << c.name;
}

const OwnerCase kOwners[] = {
    {"root_over_a_users_file_in_another_group", nullptr, Id::kNobody, Id::kDaemon, 0664, false},
    {"file_of_another_user_in_ones_group", "nobody", Id::kDaemon, Id::kNobody, 0664, true},
    {"own_file_in_a_group_one_is_not_in", "nobody", Id::kNobody, Id::kDaemon, 0644, true},
};

class Owners : public OtherUser, public ::testing::WithParamInterface<OwnerCase> {
  protected:
    unsigned id(Id which, bool group) const {
        if (which == Id::kRoot) return 0;
        if (which == Id::kDaemon) return 1;
        return group ? nogroup : nobody;
    }
};

TEST_P(Owners, AreKept) {
    const OwnerCase &c = GetParam();
    uid_t uid = id(c.owner, false);
    gid_t gid = id(c.group, true);
    make("theirs.png", c.mode, uid, gid);
    struct stat old;
    ASSERT_EQ(stat((pub / "theirs.png").c_str(), &old), 0);
    auto files = pub_files();
    RunResult r = view_as(c.user, "theirs.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holds(pub / "theirs.png"));
    EXPECT_TRUE(owned("theirs.png", c.mode, uid, gid));
    struct stat now;
    ASSERT_EQ(stat((pub / "theirs.png").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino == old.st_ino, c.in_place) << "in place, or replaced";
    EXPECT_EQ(pub_files(), files);
}

INSTANTIATE_TEST_SUITE_P(View, Owners, ::testing::ValuesIn(kOwners),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace owners

} // namespace
