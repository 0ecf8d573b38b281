// bitpane against independent XBM readers and writers: netpbm's xbmtopbm,
// libX11's XReadBitmapFileData and ImageMagick. Loads the real pictures of
// Debian's xbitmaps and compares every dot; saves regions and has the peers
// read them back.
#include "pc98/screen_file.hpp"

#include "support/fixtures.hpp"
#include "support/messages.hpp"
#include "support/run.hpp"
#include "support/screen_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pc98::kPlaneWindow;
using pc98::kScreenFileSize;

// A PBM picture; 1 is black (ink).
struct Pbm {
    int width = -1, height = -1;
    std::vector<std::uint8_t> dots;
    int at(int x, int y) const {
        return dots[static_cast<std::size_t>(y * width + x)];
    }
};

// P4 (raw) or P1 (plain) text as the peers write it; width -1 when it is not.
Pbm parse_pbm(const std::string &text) {
    Pbm pbm;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() &&
               (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '#'))
            if (text[i] == '#')
                while (i < text.size() && text[i] != '\n') ++i;
            else
                ++i;
    };
    auto number = [&] {
        skip();
        int n = 0, digits = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
            n = n * 10 + (text[i] - '0');
        return digits > 0 ? n : -1;
    };
    if (text.size() < 2 || text[0] != 'P' || (text[1] != '4' && text[1] != '1')) return pbm;
    bool raw = text[1] == '4';
    i = 2;
    int w = number(), h = number();
    if (w < 0 || h < 0) return pbm;
    ++i; // the one blank after the height
    std::size_t row_bytes = static_cast<std::size_t>(w + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (raw) {
                std::size_t at = i + static_cast<std::size_t>(y) * row_bytes + x / 8;
                if (at >= text.size()) return pbm;
                pbm.dots.push_back((static_cast<unsigned char>(text[at]) >> (7 - x % 8)) & 1);
            } else {
                skip();
                if (i >= text.size()) return pbm;
                pbm.dots.push_back(text[i++] == '1');
            }
        }
    pbm.width = w;
    pbm.height = h;
    return pbm;
}

// A peer's decoding of an XBM file, as PBM on its standard output.
Pbm decode(const std::vector<std::string> &command) {
    RunResult r = run_program(command[0], {command.begin() + 1, command.end()});
    EXPECT_EQ(r.status, 0) << testing::PrintToString(command) << ": " << r.err;
    return parse_pbm(r.out);
}

const char *const kXbmtopbm = XBMTOPBM;
const char *const kLibX11 = XBM_TO_PBM;

Pbm decode_magick(const std::string &xbm) {
    return decode({MAGICK_CONVERT, "xbm:" + xbm, "pbm:-"});
}

// A temporary directory with a screen file, removed afterwards.
class Screen : public ::testing::Test {
  protected:
    std::string dir;
    std::string screen;

    void SetUp() override {
        dir = make_temp_dir();
        screen = dir + "/screen";
    }
    void TearDown() override {
        remove_tree(dir);
    }

    // bitpane in dir with the given arguments.
    RunResult bitpane(const std::vector<std::string> &args) {
        return run_program(BITPANE_BIN, args, {.dir = dir, .env = {{"BITPANE_SCREEN", screen}}});
    }

    static int dot(const std::string &image, int plane, int x, int y) {
        auto byte = static_cast<unsigned char>(
            image[ScreenImage::offset(plane, static_cast<std::size_t>(y * 80 + x / 8))]);
        return (byte >> (7 - x % 8)) & 1;
    }
};

// Files of xbitmaps that the program does not read as the peers do, with
// the exit status and message they must give instead, and why. None of the
// files of xbitmaps 1.1.1 is one: each of them has one-byte values written
// "0x" and two digits, a lower-case x, no comment after the array line, no
// value on the array line, and at least 9 characters on the line from just
// after one x to the end for every next value, so every value is read.
struct Exception {
    const char *file;
    int status;
    const char *message; // Shift-JIS bytes after ESC [2J ESC [1;1H
    const char *why;
};
const std::vector<Exception> kExceptions = {};

const Exception *exception_for(const std::string &file) {
    for (const Exception &e : kExceptions)
        if (file == e.file) return &e;
    return nullptr;
}

std::vector<std::string> xbitmaps() {
    std::vector<std::string> names;
    if (DIR *d = opendir(XBITMAPS_DIR)) {
        while (dirent *e = readdir(d)) {
            std::string path = std::string(XBITMAPS_DIR) + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

using XbitmapsLoad = Screen;

TEST_F(XbitmapsLoad, EveryDotAsBothPeersReadIt) {
    std::vector<std::string> names = xbitmaps();
    ASSERT_GE(names.size(), 80u) << "the xbitmaps package is needed in " XBITMAPS_DIR;
    int compared = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string real = std::string(XBITMAPS_DIR) + "/" + name;
        // The files have no extension; the program adds ".xbm".
        std::string link = dir + "/" + name + ".xbm";
        ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
        unlink(screen.c_str());
        RunResult r = bitpane({name});
        int status = r.status;
        const std::string &out = r.out;
        unlink(link.c_str());

        if (const Exception *e = exception_for(name)) {
            EXPECT_EQ(status, e->status) << e->why;
            EXPECT_EQ(out, "\r\n[" + name + "]" + messages::kClear + e->message) << e->why;
            continue;
        }
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(out, "\r\n[" + name + "]");
        std::string image = read_file(screen);
        ASSERT_EQ(image.size(), kScreenFileSize);

        Pbm netpbm = decode({kXbmtopbm, real});
        Pbm x11 = decode({kLibX11, real});
        ASSERT_GT(netpbm.width, 0);
        ASSERT_EQ(netpbm.width, x11.width);
        ASSERT_EQ(netpbm.height, x11.height);
        int w = netpbm.width, h = netpbm.height;
        ASSERT_LE(w, 640) << "a picture that is moved or clipped";
        ASSERT_LE(h, 400) << "a picture that is moved or clipped";

        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int p = 0; p < 3; ++p) {
                    // An XBM set bit (PBM 1, ink) is a 0 bit of the plane.
                    int want = 1 - netpbm.at(x, y);
                    if (x11.at(x, y) != netpbm.at(x, y) || dot(image, p, x, y) != want) {
                        if (++wrong <= 5)
                            ADD_FAILURE() << "plane " << p << " dot " << x << "," << y << " is "
                                          << dot(image, p, x, y) << ", xbmtopbm gives "
                                          << netpbm.at(x, y) << ", libX11 " << x11.at(x, y);
                    }
                }
        // Outside the picture's bytes every plane byte stays 0; plane I is
        // never written.
        int byte_width = (w + 7) / 8;
        for (int p = 0; p < 4; ++p)
            for (std::size_t o = 0; o < kPlaneWindow; ++o) {
                int row = static_cast<int>(o / 80), column = static_cast<int>(o % 80);
                bool inside = p < 3 && o < 32000 && row < h && column < byte_width;
                if (!inside && image[ScreenImage::offset(p, o)] != 0 && ++wrong <= 5)
                    ADD_FAILURE() << "plane " << p << " byte " << o << " is not 0";
            }
        EXPECT_EQ(wrong, 0);
        ++compared;
    }
    std::printf("[ compared %d of %zu xbitmaps files dot by dot ]\n", compared, names.size());
}

// A screen file written directly: plane G holds a pattern that differs
// from dot to dot and from row to row, planes B, R and I something else.
std::string patterned_screen() {
    ScreenImage image;
    std::uint32_t seed = 12345;
    for (std::size_t o = 0; o < ScreenImage::kPlaneSize; ++o) {
        seed = seed * 1103515245u + 12345u;
        image.plane(2, o) = static_cast<unsigned char>(seed >> 16);
        image.plane(0, o) = 0x0F;
        image.plane(1, o) = 0xF0;
        image.plane(3, o) = 0x55;
    }
    return image.bytes;
}

using SavedFiles = Screen;

TEST_F(SavedFiles, EveryPeerReadsBackPlaneG) {
    struct Region {
        int width, height; // as given on the command line
    };
    // Widths that are not whole bytes are truncated to them: 15 saves 8
    // dots, 647 all 640.
    const Region kRegions[] = {{8, 1},    {16, 2},   {15, 3},  {24, 5},    {96, 1},
                               {100, 37}, {333, 77}, {647, 1}, {200, 399}, {640, 400}};
    const std::string image = patterned_screen();
    for (const Region &r : kRegions) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        write_file(screen, image);
        // Appended, not "s" + ...: GCC 12 misreads that as overlapping copies.
        std::string name = "s";
        name += std::to_string(r.width) + "x" + std::to_string(r.height);
        std::string file = dir + "/" + name + ".xbm";
        RunResult run = bitpane({"/s", name, std::to_string(r.width), std::to_string(r.height)});
        ASSERT_EQ(run.status, 0) << run.out;
        ASSERT_EQ(read_file(screen), image) << "a save changes no plane";

        int w = r.width / 8 * 8;
        Pbm peers[] = {decode({kXbmtopbm, file}), decode({kLibX11, file}), decode_magick(file)};
        const char *const kPeerNames[] = {"xbmtopbm", "libX11", "ImageMagick"};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(kPeerNames[k]);
            const Pbm &pbm = peers[k];
            ASSERT_EQ(pbm.width, w);
            ASSERT_EQ(pbm.height, r.height);
            int wrong = 0;
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < w; ++x)
                    // A lit dot of plane G (1) is an unset XBM bit (white).
                    if (pbm.at(x, y) != 1 - dot(image, 2, x, y) && ++wrong <= 5)
                        ADD_FAILURE() << "dot " << x << "," << y;
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace
