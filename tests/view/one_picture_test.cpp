// --png and --sixel take one picture of a screen that another program
// rewrites while they read it: a real rewriter process writes two whole
// screens in turn, one pwrite each, and every picture of 300 runs must be
// the one of either screen, byte for byte, never halves of the two.
#include "view_fixture.hpp"

#include <ctime>
#include <sched.h>

namespace {

using namespace view_test;

struct OnePictureCase {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const OnePictureCase &c, std::ostream *os) {
    *os << c.name;
}

const OnePictureCase kOnePicture[] = {
    {"png", {"--png", "-"}},
#ifdef BITPANE_VIEW_SIXEL
    {"sixel", {"--sixel"}},
#endif
};

class OnePicture : public ViewTest, public ::testing::WithParamInterface<OnePictureCase> {
  protected:
    fs::path screen = dir / "screen";
    pid_t rewriter = -1;

    void TearDown() override {
        if (rewriter > 0) {
            kill(rewriter, SIGKILL);
            waitpid(rewriter, nullptr, 0);
        }
        ViewTest::TearDown();
    }

    std::string picture(const Screen &of) {
        write_file(screen, of.bytes);
        Result r = run(args());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::vector<std::string> args() {
        std::vector<std::string> a{"--screen", screen.string()};
        a.insert(a.end(), GetParam().args.begin(), GetParam().args.end());
        return a;
    }

    // Writes a and b over the screen in turn, each whole in one pwrite, with
    // a pause between them as a program that draws leaves.
    void start_rewriter(const Screen &a, const Screen &b) {
        int fd = open(screen.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        rewriter = fork();
        ASSERT_GE(rewriter, 0);
        if (rewriter == 0) {
            // Where it may, it runs ahead of every ordinary process, so that a
            // busy machine does not stop it halfway through a screen: a
            // screen it held so for long would be one the screen file held.
            sched_param first = {.sched_priority = 1};
            sched_setscheduler(0, SCHED_FIFO, &first);
            const timespec pause = {0, 500 * 1000};
            for (unsigned n = 0;; ++n) {
                const auto &next = n % 2 == 0 ? b.bytes : a.bytes;
                if (pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size()))
                    _exit(1);
                nanosleep(&pause, nullptr);
            }
        }
        close(fd);
    }
};

TEST_P(OnePicture, OfAScreenRewrittenWhileRead) {
    Screen a, b;
    complementary_screens(a, b);
    std::string of_a = picture(a), of_b = picture(b);
    ASSERT_FALSE(of_a.empty());
    ASSERT_NE(of_a, of_b);
    write_file(screen, a.bytes);
    start_rewriter(a, b);
    int torn = 0, failed = 0;
    for (int run_number = 0; run_number < 300; ++run_number) {
        Result r = run(args());
        if (r.status != 0)
            ++failed;
        else if (r.out != of_a && r.out != of_b)
            ++torn;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0) << "pictures that are neither screen's";
}

INSTANTIATE_TEST_SUITE_P(View, OnePicture, ::testing::ValuesIn(kOnePicture),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
