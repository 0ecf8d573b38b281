// The writer on a disk that fills up: the service that writes a handle is
// replaced here by one that takes a set number of bytes and then fails, and
// closing can be made to fail as a full disk's deferred write does.
#include "bitmap/xbm_writer.hpp"
#include "msdos/dos.hpp"
#include "support/exit_trap.hpp"
#include "support/fixtures.hpp"
#include "support/memory_screen.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

static long room;        // bytes the disk still takes
static bool close_fails; // the last bytes never reach the disk
static std::string written;

namespace dos {

int write(std::int16_t /*handle*/, const void *data, unsigned size) {
    if (static_cast<long>(size) > room) return -1;
    room -= static_cast<long>(size);
    written.append(static_cast<const char *>(data), size);
    return static_cast<int>(size);
}

int close(std::int16_t handle) {
    int rc = ::close(handle);
    return rc == 0 && !close_fails ? 0 : -1;
}

} // namespace dos

TEST(WriteFailure, LeavesNoFileAndEndsWithMessage2) {
    std::string dir = make_temp_dir();
    MemoryScreen screen;
    for (int o = 0; o < 32000; ++o) screen.plane(2, o) = static_cast<unsigned char>(o * 7);
    // A full-screen save, 640 x 400: head, values, separators.
    const long whole = 78 + 31999 * 5 + 6 + 2666 * 4 + (32000 - 2666);
    struct Case {
        long room;
        bool close_fails;
        int status; // -1: saved
    } cases[] = {
        {0, false, 3},         {30, false, 3},   {100, false, 3},    {whole / 2, false, 3},
        {whole - 1, false, 3}, {whole, true, 3}, {whole, false, -1},
    };
    std::string path = dir + "/full";
    for (const Case &c : cases) {
        room = c.room;
        close_fails = c.close_fails;
        written.clear();
        capture_stdout();
        int status = exit_status_of([&] { bitpane::save_bitmapdata(path.c_str(), 640, 400); });
        std::string out = captured_stdout();
        EXPECT_EQ(status, c.status) << c.room;
        EXPECT_EQ(file_exists(path + ".xbm"), c.status == -1) << c.room;
        if (c.status == -1) {
            EXPECT_EQ(written.size(), static_cast<std::size_t>(whole));
            unlink((path + ".xbm").c_str());
        } else {
            EXPECT_NE(out.find(cp932("ディスクに書込みできないみたいです。")), std::string::npos)
                << c.room;
        }
    }
    remove_tree(dir);
}
