// A save whose file cannot be written, at whatever point: each header piece,
// any value, the last value, the last separator, the final close. The save
// must leave no file behind and end with message 2 (exit status 3).
#include "bitmap/filename.hpp"
#include "bitmap/xbm_writer.hpp"
#include "failing_write.hpp"
#include "messages.hpp"
#include "pc98/machine.hpp"
#include "pc98/screen_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class WriteFaults : public ::testing::Test {
  protected:
    std::string dir;
    std::vector<unsigned char> screen = std::vector<unsigned char>(pc98::kScreenFileSize);

    void SetUp() override {
        char name[] = "/tmp/bitpane-faults.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        std::memcpy(screen.data(), "PC98VRAM\1\1", 10);
        for (std::size_t o = 0; o < pc98::kPlaneWindow; ++o)
            screen[pc98::kPlaneBase + 2 * pc98::kPlaneWindow + o] =
                static_cast<unsigned char>(o * 13 + 5);
        pc98::attach_screen(screen.data());
    }
    void TearDown() override {
        unlink((dir + "/stdout").c_str());
        rmdir(dir.c_str());
    }

    // Runs the save with standard output caught; the exit status, 0 when
    // the save returned.
    int save(const std::string &name, int width, int height, std::string *out) {
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        std::string catch_path = dir + "/stdout";
        int caught = open(catch_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        dup2(caught, STDOUT_FILENO);
        close(caught);
        int status = 0;
        try {
            bitpane::save_bitmapdata(name.c_str(), static_cast<std::int16_t>(width),
                                     static_cast<std::int16_t>(height));
        } catch (const faults::Exit &e) {
            status = e.status;
        }
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::ifstream in(catch_path, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    // Names in dir other than the caught standard output.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                std::strcmp(e->d_name, "stdout") != 0)
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    void expect_failed_save(int width, int height, const faults::WriteFault &fault) {
        std::string name = dir + "/out";
        faults::reset(fault);
        std::string out;
        int status = save(name, width, height, &out);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(files(), std::vector<std::string>{}) << "a file is left";
        EXPECT_EQ(out, "\r\n[" + name + "]" + faults::kPleaseWait + faults::kCannotWrite);
        EXPECT_EQ(faults::closes, 1) << "the file is closed once";
        EXPECT_EQ(fcntl(bitpane::fd, F_GETFD), -1) << "the handle stays open";
        for (const std::string &f : files()) unlink((dir + "/" + f).c_str());
    }
};

// Three header pieces, then each value and its separator: value k (from 1)
// is write 2k + 2, its separator 2k + 3.
constexpr int kHeaderWrites = 3;
int writes_for(int values) {
    return kHeaderWrites + 2 * values;
}

TEST_F(WriteFaults, WithoutAFaultTheCountsHold) {
    const int kRegions[][2] = {{24, 2}, {640, 400}};
    for (const auto &r : kRegions) {
        SCOPED_TRACE(std::to_string(r[0]) + "x" + std::to_string(r[1]));
        faults::reset({});
        std::string out;
        ASSERT_EQ(save(dir + "/out", r[0], r[1], &out), 0);
        EXPECT_EQ(faults::writes, writes_for(r[0] / 8 * r[1]));
        EXPECT_EQ(faults::closes, 1);
        EXPECT_EQ(files(), std::vector<std::string>{"out.xbm"});
        unlink((dir + "/out.xbm").c_str());
    }
}

TEST_F(WriteFaults, EveryWriteOfASmallSave) {
    // 24 x 2: six values, fifteen writes.
    const int total = writes_for(6);
    for (int n = 1; n <= total; ++n)
        for (bool short_write : {false, true}) {
            SCOPED_TRACE("write " + std::to_string(n) + (short_write ? " short" : " failing"));
            expect_failed_save(24, 2, {n, short_write, false});
        }
}

TEST_F(WriteFaults, PointsOfTheFullScreen) {
    const int values = 80 * 400;
    struct Point {
        const char *what;
        int write;
    };
    const Point kPoints[] = {
        {"width line", 1},
        {"height line", 2},
        {"array head", 3},
        {"first value", writes_for(1) - 1},
        {"a separator with a line break", writes_for(12)},
        {"a value in the middle", writes_for(values / 2) - 1},
        {"the last value", writes_for(values) - 1},
        {"the last separator", writes_for(values)},
    };
    for (const Point &p : kPoints) {
        SCOPED_TRACE(p.what);
        expect_failed_save(640, 400, {p.write, false, false});
    }
}

TEST_F(WriteFaults, TheFinalClose) {
    const int kRegions[][2] = {{8, 1}, {24, 2}, {640, 400}};
    for (const auto &r : kRegions) {
        SCOPED_TRACE(std::to_string(r[0]) + "x" + std::to_string(r[1]));
        expect_failed_save(r[0], r[1], {0, false, true});
    }
}

} // namespace
