// A save whose file cannot be written, at whatever point: each write, a disk
// that fills up at any byte, the final close. The save must leave no file
// behind and end with message 2 (exit status 3). And one whose writes each
// take only part of what they are given must still make the whole file.
#include "bitmap/filename.hpp"
#include "bitmap/xbm_writer.hpp"
#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"
#include "support/console_capture.hpp"
#include "support/exit_trap.hpp"
#include "support/fixtures.hpp"
#include "support/messages.hpp"
#include "support/screen_image.hpp"
#include "support/write_fake.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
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
    ScreenImage screen;

    void SetUp() override {
        std::string name =
            (std::filesystem::temp_directory_path() / "bitpane-faults.XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        for (std::size_t o = 0; o < ScreenImage::kPlaneSize; ++o)
            screen.plane(2, o) = static_cast<unsigned char>(o * 13 + 5);
        pc98::attach_screen(screen.data());
    }
    void TearDown() override {
        std::filesystem::remove_all(dir); // also what a failing save left
    }

    // Runs the save with standard output caught; the exit status, 0 when
    // the save returned.
    int save(const std::string &name, int width, int height, std::string *out) {
        capture_stdout();
        int status = 0;
        try {
            bitpane::save_bitmapdata(name.c_str(), static_cast<std::int16_t>(width),
                                     static_cast<std::int16_t>(height));
        } catch (const ExitCalled &e) {
            status = e.status;
        }
        *out = captured_stdout();
        return status;
    }

    // Names in dir.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    void expect_failed_save(int width, int height, const write_fake::Knobs &knobs) {
        std::string name = dir + "/out";
        write_fake::reset(knobs);
        std::string out;
        int status = save(name, width, height, &out);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(files(), std::vector<std::string>{}) << "a file is left";
        EXPECT_EQ(out, "\r\n[" + name + "]" + messages::kPleaseWait + messages::kCannotWrite);
        EXPECT_EQ(write_fake::seen.closes, 1) << "the file is closed once";
        EXPECT_EQ(fcntl(bitpane::fd, F_GETFD), -1) << "the handle stays open";
        for (const std::string &f : files()) unlink((dir + "/" + f).c_str());
    }
};

TEST_F(WriteFaults, WithoutAFaultTheFileIsWhole) {
    // The full screen: the head (75 bytes for the name OUT), 32000 values
    // of 4 characters, a comma after all but the last, a line break of 4
    // after every 12th and a blank after the others and after the end "};".
    const long kWhole = 75 + 31999 * 5 + 6 + 2666 * 4 + (32000 - 2666);
    struct Region {
        int width, height;
        long size; // 0: not counted here
    };
    const Region kRegions[] = {{24, 2, 0}, {640, 400, kWhole}};
    for (const Region &r : kRegions) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        write_fake::reset({});
        std::string out;
        ASSERT_EQ(save(dir + "/out", r.width, r.height, &out), 0);
        EXPECT_EQ(write_fake::seen.closes, 1);
        EXPECT_EQ(files(), std::vector<std::string>{"out.xbm"});
        std::ifstream in(dir + "/out.xbm", std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(write_fake::seen.written, static_cast<long>(text.size()));
        if (r.size != 0) {
            EXPECT_EQ(write_fake::seen.written, r.size);
        }
        unlink((dir + "/out.xbm").c_str());
    }
}

// Each write that reaches the file fails in turn: the one of a small save
// at its close, and those of the full screen while it is still being put
// together.
TEST_F(WriteFaults, EveryWriteToTheFile) {
    const int kRegions[][2] = {{24, 2}, {640, 400}};
    for (const auto &r : kRegions) {
        write_fake::reset({});
        std::string out;
        ASSERT_EQ(save(dir + "/out", r[0], r[1], &out), 0);
        unlink((dir + "/out.xbm").c_str());
        const int total = write_fake::seen.writes;
        ASSERT_GE(total, r[1] == 400 ? 3 : 1);
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::to_string(r[0]) + "x" + std::to_string(r[1]) + ", write " +
                         std::to_string(n));
            write_fake::Knobs k;
            k.fail_call = n;
            expect_failed_save(r[0], r[1], k);
        }
    }
}

// The disk fills up at a given byte of the file, wherever the writer puts
// its pieces together; also when each write takes only part of its bytes.
TEST_F(WriteFaults, PointsOfTheFullScreen) {
    write_fake::reset({});
    std::string out;
    ASSERT_EQ(save(dir + "/out", 640, 400, &out), 0);
    std::ifstream in(dir + "/out.xbm", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink((dir + "/out.xbm").c_str());
    auto line_start = [&](int n) { // of line n, from 0
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
        return static_cast<long>(at);
    };
    auto value = [&](int k) { // the x of value k, from 0
        std::size_t at = text.find('{');
        for (int i = 0; i <= k; ++i) at = text.find("0x", at + 1);
        return static_cast<long>(at + 1);
    };
    const int values = 80 * 400;
    struct Point {
        const char *what;
        long byte;
    };
    const long size = static_cast<long>(text.size());
    const Point kPoints[] = {
        {"the first byte", 0},
        {"byte 30", 30},
        {"byte 100", 100},
        {"half the file", size / 2},
        {"width line", line_start(0) + 3},
        {"height line", line_start(1)},
        {"array head", line_start(2) + 10},
        {"first value", value(0)},
        {"a line break between values", line_start(4) - 1},
        {"a value in the middle", value(values / 2)},
        {"the end of the first 64 KiB", 65535},
        {"the start of the second 64 KiB", 65536},
        {"the last value", value(values - 1)},
        {"the last separator", size - 1},
    };
    ASSERT_EQ(text.substr(static_cast<std::size_t>(value(values - 1)) - 1, 7), "0xe0}; ")
        << "plane G's last byte, as written";
    for (const Point &p : kPoints)
        for (unsigned most : {0u, 1000u}) {
            SCOPED_TRACE(std::string(p.what) + (most != 0 ? ", short writes" : ""));
            write_fake::Knobs k;
            k.full_at = p.byte;
            k.most = most;
            expect_failed_save(640, 400, k);
        }
}

TEST_F(WriteFaults, TheFinalClose) {
    const int kRegions[][2] = {{8, 1}, {24, 2}, {640, 400}};
    for (const auto &r : kRegions) {
        SCOPED_TRACE(std::to_string(r[0]) + "x" + std::to_string(r[1]));
        write_fake::Knobs k;
        k.fail_close = true;
        expect_failed_save(r[0], r[1], k);
    }
}

// Writes that take fewer bytes than they are given, and go on: the rest is
// written after them, and the file is the very one a save without them
// makes, byte for byte, with the same output.
TEST_F(WriteFaults, ShortWritesMakeTheWholeFile) {
    const int kRegions[][2] = {{8, 1}, {24, 2}, {640, 400}};
    const unsigned kMost[] = {1, 7, 4096, 65535};
    for (const auto &r : kRegions) {
        write_fake::reset({});
        std::string whole_out;
        ASSERT_EQ(save(dir + "/out", r[0], r[1], &whole_out), 0);
        const std::string whole = read_file(dir + "/out.xbm");
        unlink((dir + "/out.xbm").c_str());
        for (unsigned most : kMost) {
            SCOPED_TRACE(std::to_string(r[0]) + "x" + std::to_string(r[1]) + ", at most " +
                         std::to_string(most) + " a write");
            write_fake::Knobs k;
            k.most = most;
            write_fake::reset(k);
            std::string out;
            EXPECT_EQ(save(dir + "/out", r[0], r[1], &out), 0);
            EXPECT_EQ(out, whole_out);
            EXPECT_TRUE(read_file(dir + "/out.xbm") == whole) << "the file differs";
            EXPECT_EQ(write_fake::seen.written, static_cast<long>(whole.size()));
            unlink((dir + "/out.xbm").c_str());
        }
    }
}

} // namespace
