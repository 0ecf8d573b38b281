// --png and --sixel take one picture of a screen that another program
// rewrites while they read it. The viewer is held at each of its reads of
// the screen, and the test rewrites the file there: a torn screen is one
// that a writer halfway through leaves, and it must not be the picture.
#include "stop_at_syscall.hpp"
#include "view_fixture.hpp"

#include <sys/stat.h>

namespace {

using namespace view_test;

struct OnePictureCase {
    const char *name;
    std::vector<std::string> args;
};

const OnePictureCase kForms[] = {
    {"png", {"--png", "-"}},
#ifdef BITPANE_VIEW_SIXEL
    {"sixel", {"--sixel"}},
#endif
};

// What the screen file holds before each read of it: 't' the first half of
// a and the second of b, 'a', 'b'; past the end it is left as it is, or the
// letters come again from the start.
struct ReadsCase {
    const char *name;
    std::string before_reads;
    bool over_and_over;
    char picture; // whose picture comes out: 'a', 'b', or 0 for the last read's
    int least_reads, most_reads;
};

const ReadsCase kReads[] = {
    {"torn_then_whole", "tb", false, 'b', 3, 3},
    {"torn_between_wholes", "atb", false, 'b', 4, 4},
    {"agrees_at_once", "b", false, 'b', 2, 2},
    // The tries run out; a few at most.
    {"never_settles", "ab", true, 0, 3, 10},
};

struct Case {
    OnePictureCase form;
    ReadsCase reads;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.form.name << "/" << c.reads.name;
}

class OnePicture : public ViewTest, public ::testing::WithParamInterface<Case> {
  protected:
    fs::path screen = dir / "screen";
    Screen a, b, torn;

    void SetUp() override {
        complementary_screens(a, b);
        torn.bytes = a.bytes.substr(0, Screen::offset(2, 0)) + b.bytes.substr(Screen::offset(2, 0));
    }

    const Screen &screen_of(char letter) {
        return letter == 'a' ? a : letter == 'b' ? b : torn;
    }

    std::vector<std::string> args() {
        std::vector<std::string> v{"--screen", screen.string()};
        v.insert(v.end(), GetParam().form.args.begin(), GetParam().form.args.end());
        return v;
    }

    std::string picture(const Screen &of) {
        write_file(screen, of.bytes);
        Result r = run(args());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // Whether the viewer's call reads the screen file.
    bool reads_screen(pid_t pid, const __ptrace_syscall_info &call) {
        if (call.entry.nr != SYS_pread64) return false;
        struct stat it, file;
        std::string fd =
            "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.entry.args[0]);
        return stat(fd.c_str(), &it) == 0 && stat(screen.c_str(), &file) == 0 &&
               it.st_dev == file.st_dev && it.st_ino == file.st_ino;
    }
};

TEST_P(OnePicture, OfAScreenRewrittenWhileRead) {
    const ReadsCase &c = GetParam().reads;
    std::string of_torn = picture(torn), of_b = picture(b), of_a = picture(a);
    ASSERT_FALSE(of_a.empty());
    ASSERT_NE(of_torn, of_a);
    ASSERT_NE(of_torn, of_b);
    write_file(screen, a.bytes);
    int reads = 0;
    char last = 'a';
    auto run = traced(BITPANE_VIEW, args(), in_test_dir(),
                      [&](pid_t pid, const __ptrace_syscall_info &call) {
                          // Its picture on its way, the reads are over; and a
                          // leak check at the end works only untraced.
                          if (call.entry.nr == SYS_write) return true;
                          if (!reads_screen(pid, call)) return false;
                          std::size_t n = c.before_reads.size(), at = reads++;
                          // A bound, so that a viewer that reads for ever fails.
                          if ((c.over_and_over && at < 64) || at < n) {
                              last = c.before_reads[at % n];
                              write_file(screen, screen_of(last).bytes);
                          }
                          return false;
                      });
    if (!run) GTEST_SKIP() << "ptrace is not allowed here: " << std::strerror(errno);
    ASSERT_EQ(run->status, 0) << run->err;
    std::string want = c.picture == 'a' ? of_a : c.picture == 'b' ? of_b : picture(screen_of(last));
    EXPECT_TRUE(run->out == want) << (run->out == of_torn ? "the torn screen's picture"
                                                          : "another picture")
                                  << " after " << reads << " reads";
    EXPECT_GE(reads, c.least_reads);
    EXPECT_LE(reads, c.most_reads);
}

std::vector<Case> all_cases() {
    std::vector<Case> all;
    for (const auto &form : kForms)
        for (const auto &reads : kReads) all.push_back({form, reads});
    return all;
}

INSTANTIATE_TEST_SUITE_P(View, OnePicture, ::testing::ValuesIn(all_cases()), [](const auto &p) {
    return std::string(p.param.form.name) + "_" + p.param.reads.name;
});

} // namespace
