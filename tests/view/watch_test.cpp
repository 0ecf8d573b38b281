// The window's look for changes through the mapping, in process, on a file
// really cut short under it: the look reports it, the process lives on, and
// a fault outside a look still ends the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "frame.hpp"
#include "support/screen_image.hpp"
#include "watch.hpp"

namespace {

class Watch : public ::testing::Test {
  protected:
    std::string path;
    int fd = -1;
    ScreenImage screen{ScreenImage::Mode::set};

    void SetUp() override {
        std::string name =
            (std::filesystem::temp_directory_path() / "bitpane-view-watch.XXXXXX").string();
        fd = mkstemp(name.data());
        ASSERT_GE(fd, 0);
        path = name;
        put_all();
    }
    void TearDown() override {
        close(fd);
        unlink(path.c_str());
    }
    void put_all() {
        ASSERT_EQ(pwrite(fd, screen.data(), ScreenImage::kSize, 0),
                  static_cast<ssize_t>(ScreenImage::kSize));
    }
};

TEST_F(Watch, FileCutShortUnderTheLook) {
    const unsigned char *mapped = nullptr;
    ASSERT_EQ(view::watch_screen(fd, &mapped), nullptr);
    EXPECT_EQ(view::differs(mapped, screen.data()), 0);
    screen.data()[view::kShownEnd - 1] = 0x80; // the last byte the monitor shows
    EXPECT_EQ(view::differs(mapped, screen.data()), 1);
    put_all();
    EXPECT_EQ(view::differs(mapped, screen.data()), 0);

    ASSERT_EQ(ftruncate(fd, 0), 0);
    EXPECT_EQ(view::differs(mapped, screen.data()), -1);
    // Again: the fault is caught each time, not only the first.
    EXPECT_EQ(view::differs(mapped, screen.data()), -1);
    put_all();
    EXPECT_EQ(view::differs(mapped, screen.data()), 0);
}

TEST_F(Watch, FaultOutsideALookStillKills) {
    const unsigned char *mapped = nullptr;
    ASSERT_EQ(view::watch_screen(fd, &mapped), nullptr);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    pid_t pid = fork();
    if (pid == 0) {
        volatile unsigned char byte = mapped[100];
        (void)byte;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
}

} // namespace
