/*
 * Runs save_bitmapdata on a screen held in memory and checks the XBM text, the console output and
 * the exit status. A test fills plane 2, calls save() and reads the written file back from a
 * temporary folder. The expected values are the screen bytes mirrored and complemented, with the
 * width rounded down to whole bytes.
 */
#include "bitmap/xbm_writer.hpp"
#include "screen/planes.hpp"
#include "support/console_capture.hpp"
#include "support/exit_trap.hpp"
#include "support/fixtures.hpp"
#include "support/memory_screen.hpp"
#include "support/messages.hpp"

#include <gtest/gtest.h>

using namespace bitpane;

class Writer : public testing::Test {
  protected:
    // gtest builds a new fixture for each test, so a name saved in one test cannot meet a file
    // left by another, which the writer would refuse to replace.
    std::string dir = make_temp_dir();
    MemoryScreen screen;
    std::string out; // what went to standard output
    ~Writer() override {
        remove_tree(dir);
    }
    // A completed save gives -1, a refused one its exit status. The next call overwrites out, so
    // check it first.
    int save(const char *name, int width, int height) {
        capture_stdout();
        std::string path = dir + "/" + name;
        int status = exit_status_of([&] {
            save_bitmapdata(path.c_str(), static_cast<std::int16_t>(width),
                            static_cast<std::int16_t>(height));
        });
        out = captured_stdout();
        return status;
    }
};

static std::string defines(const char *prefix, int width, int height) {
    return std::string("#define ") + prefix + "_width " + std::to_string(width) + "\n#define " +
           prefix + "_height " + std::to_string(height) + "\n";
}

TEST_F(Writer, WorkedExample) {
    screen.plane(2, 0) = 0xFF;
    // 0x7F mirrored is 0xFE, whose complement is the 0x01 in the file.
    screen.plane(2, 1) = 0x7F;
    // A row takes 640 / 8 = 80 bytes, so offset 80 starts the second row.
    screen.plane(2, 80) = 0x00;
    screen.plane(2, 81) = 0x80;
    screen.plane(0, 0) = 0x12; // planes B, R and I play no part
    screen.bytes[pc98::kDisplayByte] = 1;
    EXPECT_EQ(save("sample", 16, 2), -1);
    std::string text = read_file(dir + "/sample.xbm");
    EXPECT_EQ(text, "#define SAMPLE_width 16\n#define SAMPLE_height 2\n"
                    "static char SAMPLE_bits[] = {\n   0x00, 0x01, 0xff, 0xfe}; ");
    EXPECT_EQ(text.size(), 106u);
    EXPECT_EQ(out, "\r\n[" + dir + "/sample]" + messages::kPleaseWait + messages::kDone);
    EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 1);
    EXPECT_EQ(screen.bytes[pc98::kModeByte], 0) << "a save sets no mode";
}

// The break takes the place of the space after a twelfth value, even the last one, as b shows. In
// d, at 3 bytes a row, it falls after the fourth row.
TEST_F(Writer, LineBreaksCountValuesNotRows) {
    struct Case {
        const char *name;
        int width, height;
        const char *values; // after the array head
    } cases[] = {
        {"a", 8, 1, "   0xff}; "},
        {"b", 96, 1,
         "   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};\n   "},
        {"c", 104, 1,
         "   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,\n   0xff}; "},
        {"d", 24, 5,
         "   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,\n   0xff, "
         "0xff, 0xff}; "},
        {"e", 15, 1, "   0xff}; "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(save(c.name, c.width, c.height), -1) << c.name;
        std::string prefix(1, static_cast<char>(c.name[0] - 'a' + 'A'));
        EXPECT_EQ(read_file(dir + "/" + c.name + ".xbm"),
                  defines(prefix.c_str(), c.width / 8 * 8, c.height) + "static char " + prefix +
                      "_bits[] = {\n" + c.values)
            << c.name;
    }
}

TEST_F(Writer, FullScreenReadsBackItsValues) {
    // 13 is odd, so any 256 offsets in a row give all 256 byte values.
    for (int o = 0; o < 32000; ++o) screen.plane(2, o) = static_cast<unsigned char>(o * 13);
    // 647 / 8 * 8 is 640, so the seven spare pixels are dropped; a name with an extension gets no
    // .xbm.
    EXPECT_EQ(save("full.x", 647, 400), -1);
    std::string text = read_file(dir + "/full.x");
    std::string head = defines("FULL", 640, 400) + "static char FULL_bits[] = {\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // 2,667 value lines: the opener, then a break after every twelfth value.
    EXPECT_EQ(text.size(), head.size() + 3 + 31999 * 5 + 6 + 2666 * 4 + (32000 - 2666));
    // 32000 is 2666 * 12 + 8, so the last line is short and ends in a space, not a break.
    EXPECT_EQ(text.substr(text.size() - 3), "}; ");
    std::size_t at = head.size();
    for (int o = 0; o < 32000; ++o) {
        at = text.find("0x", at);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::stoi(text.substr(at + 2, 2), nullptr, 16), reverse_byte(screen.plane(2, o)));
        at += 4;
    }
}

TEST_F(Writer, SizesOutsideTheScreenCreateNothing) {
    // 7 holds no whole byte, and 648 is the first width too wide.
    const int sizes[][2] = {{0, 1}, {7, 1},  {-8, 1},  {648, 1},
                            {8, 0}, {8, -1}, {8, 401}, {-32768, 5}};
    for (auto &s : sizes) {
        screen.bytes[pc98::kDisplayByte] = 1;
        EXPECT_EQ(save("bad", s[0], s[1]), 1) << s[0] << " x " << s[1];
        EXPECT_EQ(out, messages::kBadRange) << "no echo";
        EXPECT_FALSE(file_exists(dir + "/bad.xbm"));
        EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 1);
    }
}

TEST_F(Writer, NeverReplacesAFile) {
    EXPECT_EQ(save("twice", 8, 1), -1);
    std::string first = read_file(dir + "/twice.xbm");
    // With the same pixels a rewrite would go unseen; now it would change 0xff to 0x55.
    screen.plane(2, 0) = 0x55;
    EXPECT_EQ(save("twice", 8, 1), 5);
    EXPECT_EQ(read_file(dir + "/twice.xbm"), first);
    EXPECT_EQ(save("q:x", 8, 1), 8);
    EXPECT_EQ(save("no/such/dir", 8, 1), 5);
}
