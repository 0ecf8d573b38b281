// The viewer's failures, each reason compared whole: a full device, the
// screen file as standard output, descriptors that are not open, names too
// long, and errors that a file system seldom gives (an open refused with
// EPERM, an fstat that fails on an open descriptor), made real by a
// preloaded library of the test's own.
#include "view_fixture.hpp"

#include <sys/sysmacros.h>

namespace {

using namespace view_test;

// What standard output is for the run.
enum class Out { kCaptured, kDevFull, kScreenAppending, kPipe };

struct ReasonCase {
    const char *name;
    std::vector<std::string> args; // "@" stands for the test folder
    Out out = Out::kCaptured;
    std::map<std::string, std::string> env = {}; // "@" as in args; preloads the refusals
    int status = 1;
    std::string err = ""; // whole, "@" as in args
    std::vector<int> closed = {};
    void (*make)(const fs::path &dir) = nullptr;
};

void PrintTo(const ReasonCase &c, std::ostream *os) {
    *os << c.name;
}

const std::string kLong(5000, 'n');

const ReasonCase kReasons[] = {
    {.name = "png_onto_a_full_device",
     .args = {"--png", "/dev/full"},
     .err = "bitpane-view: /dev/full: No space left on device\n"},
    {.name = "png_to_standard_output_on_a_full_device",
     .args = {"--png", "-"},
     .out = Out::kDevFull,
     .err = "bitpane-view: -: No space left on device\n"},
#ifdef BITPANE_VIEW_SIXEL
    {.name = "sixel_on_a_full_device",
     .args = {"--sixel"},
     .out = Out::kDevFull,
     .err = "bitpane-view: --sixel: No space left on device\n"},
    {.name = "sixel_appended_to_the_screen_file",
     .args = {"--sixel"},
     .out = Out::kScreenAppending,
     .err = "bitpane-view: --sixel: standard output is the screen file; it is not written over\n"},
    {.name = "sixel_stdout_that_cannot_be_looked_at",
     .args = {"--sixel"},
     .out = Out::kPipe,
     .env = {{"REFUSE_FSTAT", "#1"}},
     .err = "bitpane-view: --sixel: Input/output error\n"},
#endif
    {.name = "png_stdout_that_cannot_be_looked_at",
     .args = {"--png", "-"},
     .out = Out::kPipe,
     .env = {{"REFUSE_FSTAT", "#1"}},
     .err = "bitpane-view: -: Input/output error\n"},
    {.name = "first_descriptor_past_the_standard_ones",
     .args = {"--png", "/dev/fd/3"},
     .err = "bitpane-view: /dev/fd/3: descriptor 3 is not open\n"},
    {.name = "standard_input_closed",
     .args = {"--png", "/dev/stdin"},
     .err = "bitpane-view: /dev/stdin: standard input is closed\n",
     .closed = {0}},
    {.name = "png_name_too_long",
     .args = {"--png", "@/" + kLong},
     .err = "bitpane-view: @/" + kLong + ": " + std::strerror(ENAMETOOLONG) + "\n"},
    // The link's target, read from its folder, is one byte too long for a name.
    {.name = "link_whose_target_makes_a_name_too_long",
     .args = {"--png", "sub/link"},
     .err = std::string("bitpane-view: sub/link: ") + std::strerror(ENAMETOOLONG) + "\n",
     .make =
         [](const fs::path &dir) {
             fs::create_directory(dir / "sub");
             fs::create_symlink(std::string(4096 - 4, 'l'), dir / "sub/link");
         }},
    // A device is written in place; its close says the data was lost.
    {.name = "device_whose_close_fails",
     .args = {"--png", "@/null"},
     .env = {{"REFUSE_CLOSE", "@/null"}},
     .err = "bitpane-view: @/null: Input/output error\n",
     .make =
         [](const fs::path &dir) { mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
    // An existing file, opened as > opens it, that cannot then be looked at.
    {.name = "png_file_that_cannot_be_looked_at",
     .args = {"--png", "@/old.png"},
     .env = {{"REFUSE_FSTAT", "@/old.png"}},
     .err = "bitpane-view: @/old.png: Input/output error\n",
     .make =
         [](const fs::path &dir) {
             write_file(dir / "old.png", Bytes{'o', 'l', 'd'});
         }},
    {.name = "screen_name_too_long",
     .args = {"--screen", "@/" + kLong, "--png", "out.png"},
     .status = 9,
     .err = "bitpane-view: @/" + kLong + ": path too long\n"},
    // Not ENOENT: no word of the first run that makes the screen.
    {.name = "screen_open_refused",
     .args = {"--png", "out.png"},
     .env = {{"REFUSE_OPEN", "@/screen"}},
     .status = 9,
     .err = "bitpane-view: @/screen: Operation not permitted\n"},
    {.name = "screen_that_cannot_be_looked_at",
     .args = {"--png", "out.png"},
     .env = {{"REFUSE_FSTAT", "@/screen"}},
     .status = 9,
     .err = "bitpane-view: @/screen: Input/output error\n"},
    {.name = "screen_that_cannot_be_read",
     .args = {"--png", "out.png"},
     .env = {{"REFUSE_READ", "@/screen"}},
     .status = 9,
     .err = "bitpane-view: @/screen: Input/output error\n"},
};

class Reason : public ViewTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(Reason, IsSaidWholeAndNothingIsWritten) {
    const ReasonCase &c = GetParam();
    auto expand = [&](std::string s) {
        for (std::size_t at; (at = s.find('@')) != std::string::npos;)
            s.replace(at, 1, dir.string());
        return s;
    };
    Screen s;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s.dot(x, y, (x ^ y) % 8);
    fs::path screen = dir / "screen";
    write_file(screen, s.bytes);
    if (c.make != nullptr) c.make(dir);
    Unchanged before(screen);
    auto files = listing();

    std::vector<std::string> args;
    for (auto &a : c.args) args.push_back(expand(a));
    std::vector<std::string> values;
    for (auto &[k, v] : c.env) values.push_back(expand(v));
    std::map<std::string, const char *> env = {{"BITPANE_SCREEN", screen.c_str()}};
    std::size_t i = 0;
    for (auto &[k, v] : c.env) env[k] = values[i++].c_str();
    // ld.so splits LD_PRELOAD at blanks, which the tree's path may hold: the
    // library is named alone and found through LD_LIBRARY_PATH, which no
    // blank splits.
    const std::string library = fs::path(REFUSE_CALLS).filename().string();
    const std::string folder = fs::path(REFUSE_CALLS).parent_path().string();
    if (!c.env.empty()) {
        env["LD_PRELOAD"] = library.c_str();
        env["LD_LIBRARY_PATH"] = folder.c_str();
    }

    RunOptions o;
    o.closed = c.closed;
    int ends[2] = {-1, -1};
    if (c.out == Out::kDevFull) o.stdout_fd = open("/dev/full", O_WRONLY);
    if (c.out == Out::kScreenAppending) o.stdout_fd = open(screen.c_str(), O_WRONLY | O_APPEND);
    if (c.out == Out::kPipe) {
        ASSERT_EQ(pipe(ends), 0);
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        o.stdout_fd = ends[1];
    }
    if (c.out != Out::kCaptured) {
        ASSERT_GE(o.stdout_fd, 0);
    }
    Result r = run(args, env, o);
    if (o.stdout_fd >= 0) close(o.stdout_fd);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, expand(c.err));
    EXPECT_EQ(r.out, "");
    if (ends[0] >= 0) {
        char byte;
        EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the picture went out all the same";
        close(ends[0]);
    }
    EXPECT_TRUE(before.check());
    EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(View, Reason, ::testing::ValuesIn(kReasons),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
