#include "bitmap/filename.hpp"
#include "bitmap/xbm_reader.hpp"
#include "screen/planes.hpp"
#include "support/console_capture.hpp"
#include "support/exit_trap.hpp"
#include "support/fixtures.hpp"
#include "support/memory_screen.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <map>

using namespace bitpane;

TEST(Xtoi, DigitsAndEveryLetter) {
    EXPECT_EQ(xtoi('0'), 0);
    EXPECT_EQ(xtoi('9'), 9);
    EXPECT_EQ(xtoi('A'), 10);
    EXPECT_EQ(xtoi('f'), 15);
    EXPECT_EQ(xtoi('G'), 16);
    EXPECT_EQ(xtoi('z'), 35);
    for (int c : {0, 0x20, 0x2C, 0x2F, 0x3A, 0x40, 0x5B, 0x60, 0x7B, 0x7F, 0x80, 0xFF})
        EXPECT_EQ(xtoi(static_cast<char>(c)), -1) << c;
    // Every byte: its place among the digits and letters, else -1.
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int c = 0; c < 256; ++c) {
        std::size_t v =
            c < 128 && c != 0 ? digits.find(static_cast<char>(tolower(c))) : digits.npos;
        EXPECT_EQ(xtoi(static_cast<char>(c)), v == digits.npos ? -1 : static_cast<int>(v)) << c;
    }
}

TEST(Axtoi, OneOrTwoCharacters) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"ff", 255},          {"0f,", 15}, {"f,", 15},  {"123", 0x12},
                 {"gg", 16 * 16 + 16}, {"zz", 595}, {"or", 411}, {"w1", 513},
                 {" 1", -1},           {"", -1},    {"\n", -1}};
    for (const Case &c : cases) EXPECT_EQ(axtoi(c.text), c.value) << c.text;
}

static const std::string kHead8x1 =
    "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n";
static std::string head(int width, int height) {
    return "#define a_width " + std::to_string(width) + "\n#define a_height " +
           std::to_string(height) + "\nstatic char a_bits[] = {\n";
}

// XBM bytes stored at the plane offsets; the rest of the planes keep 5Ah.
struct LoadCase {
    const char *what;
    std::string text;
    std::int16_t x = 0, y = 0;
    int status = -1; // -1: loaded
    std::map<int, std::uint8_t> stored = {};
};

class Reader : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    MemoryScreen screen;
    ~Reader() override {
        remove_tree(dir);
    }
    void run(const LoadCase &c) {
        write_file(dir + "/pic.xbm", c.text);
        for (int p = 0; p < 4; ++p) memset(&screen.plane(p, 0), 0x5A, pc98::kPlaneWindow);
        capture_stdout();
        int status = exit_status_of([&] { load_bitmapdata((dir + "/pic").c_str(), c.x, c.y); });
        captured_stdout();
        if (fp != nullptr) dos::fclose(fp), fp = nullptr; // left open by a fatal message
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(screen.bytes[pc98::kModeByte], 1) << c.what;
        EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 1) << c.what;
        for (int o = 0; o < 32768; ++o) {
            auto it = c.stored.find(o);
            std::uint8_t want = it == c.stored.end() ? 0x5A : reverse_byte(it->second);
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(screen.plane(p, o), want) << c.what << ": plane " << p << " offset " << o;
            ASSERT_EQ(screen.plane(3, o), 0x5A) << c.what << ": plane I";
        }
    }
};

TEST_F(Reader, Pictures) {
    const std::string sample = "#define SAMPLE_width 16\n#define SAMPLE_height 2\n"
                               "static char SAMPLE_bits[] = {\n   0x00, 0x01, 0xff, 0xfe}; ";
    const LoadCase cases[] = {
        {.what = "writer's example",
         .text = sample,
         .stored = {{0, 0x00}, {1, 0x01}, {80, 0xFF}, {81, 0xFE}}},
        {.what = "position in dots and rows",
         .text = sample,
         .x = 23,
         .y = 2,
         .stored = {{162, 0x00}, {163, 0x01}, {242, 0xFF}, {243, 0xFE}}},
        {.what = "moved left and up to fit",
         .text = sample,
         .x = 636,
         .y = 399,
         .stored = {{398 * 80 + 78, 0x00},
                    {398 * 80 + 79, 0x01},
                    {399 * 80 + 78, 0xFF},
                    {399 * 80 + 79, 0xFE}}},
        {.what = "partly off the screen", .text = sample, .x = -8, .y = -1, .stored = {{0, 0xFE}}},
        {.what = "seven characters are too few", .text = kHead8x1 + "0xff};\n", .status = 7},
        {.what = "eight with CR LF are enough",
         .text = kHead8x1 + "0xff};\r\n",
         .stored = {{0, 0xFF}}},
        {.what = "six left after the x",
         .text = head(16, 1) + "0x1,0x2\n",
         .status = 7,
         .stored = {{0, 0x01}}},
        {.what = "third digit, one digit, letters",
         .text = head(32, 1) + "   0x123, 0xf, 0xgg, 0xzz};  \n",
         .stored = {{0, 0x12}, {1, 0x0F}, {2, 0x10}, {3, 0x53}}},
        {.what = "letters beyond f",
         .text = head(24, 1) + "   0xw1, 0xW1, 0xhk};  \n",
         .stored = {{0, 0x01}, {1, 0x01}, {2, 0x24}}},
        {.what = "x in a word",
         .text = head(16, 1) + "   0x01, /* xor */ 0x02};\n",
         .stored = {{0, 0x01}, {1, 0x9B}}},
        {.what = "x just after an x",
         .text = head(16, 1) + "   0xx1, 0x02};  \n",
         .stored = {{0, 0x11}, {1, 0x01}}},
        {.what = "next x 7, 8 and 17 characters on",
         .text = head(32, 1) + "   0x01,   0x02,    0x03,             0x04};  \n",
         .stored = {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}}},
        {.what = "x in a comment",
         .text = head(16, 1) + "   0x01, /* max */ 0x02};\n",
         .status = 2,
         .stored = {{0, 0x01}}},
        {.what = "upper-case X", .text = kHead8x1 + "   0XFF};   \n", .status = 7},
        {.what = "values on the array line",
         .text = "#define a_width 8\n#define a_height 1\n"
                 "static char a_bits[] = { 0x01 };\n",
         .status = 7},
        {.what = "height before width",
         .text = "#define a_height 1\n#define a_width 8\nstatic a\n   0x01};  \n",
         .status = 4},
        {.what = "width 0", .text = head(0, 1) + "   0x01};  \n", .status = 4},
        {.what = "width of no digits", .text = "#define a_width x\n", .status = 4},
        {.what = "width 65536", .text = head(65536, 1) + "   0x01};  \n", .status = 4},
        {.what = "height 0", .text = head(8, 0) + "   0x01};  \n", .status = 4},
        {.what = "no height", .text = "#define a_width 8\n", .status = 4},
        {.what = "no array line", .text = "#define a_width 8\n#define a_height 1\n", .status = 7},
        {.what = "empty file", .text = "", .status = 4},
        {.what = "data runs out",
         .text = head(8, 3) + "   0x01, 0x02,\n",
         .status = 7,
         .stored = {{0, 0x01}, {80, 0x02}}},
        {.what = "surplus is not read",
         .text = head(8, 1) + "   0x01, 0x02,\n   x!\n",
         .stored = {{0, 0x01}}},
        {.what = "x ends a piece of 799",
         .text = head(8, 1) + std::string(798, ' ') + "xff};\n",
         .status = 2},
        {.what = "negative width is not refused",
         .text = head(-16, 1) + "   0x01, 0x02, 0x03,\n",
         .status = 7,
         .stored = {{0, 0x01}, {1, 0x02}, {2, 0x03}}},
        {.what = "text after a NUL is not seen",
         .text = head(16, 1) + std::string("   0x01,\0 0x02};  \n", 19) + "   0x03};  \n",
         .stored = {{0, 0x01}, {1, 0x03}}},
        {.what = "a header line that begins with a NUL is passed over",
         .text = std::string("\0/* a */\n", 9) + head(8, 1) + "   0x01};  \n",
         .stored = {{0, 0x01}}},
    };
    for (const LoadCase &c : cases) run(c);
}

TEST_F(Reader, WidePictureDropsColumnEighty) {
    std::vector<std::uint8_t> bytes;
    std::map<int, std::uint8_t> stored;
    for (int i = 0; i < 2 * 81; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i + 1));
        if (i % 81 != 80) stored[i / 81 * 80 + i % 81] = static_cast<std::uint8_t>(i + 1);
    }
    run({"641 x 2", xbm_text("a", 641, 2, bytes), 16, 0, -1, stored});
}

// Every value in the writer's layout, its digits in lower and in upper case:
// the two characters after an x are looked up as one pair.
TEST_F(Reader, EveryValueInTheWritersLayout) {
    std::vector<std::uint8_t> bytes;
    // 16 bytes wide: value i at column i % 16 of row i / 16, moved by the
    // given columns and rows, where that is on the screen.
    auto stored = [](int columns, int rows) {
        std::map<int, std::uint8_t> at;
        for (int i = 0; i < 256; ++i) {
            int column = i % 16 + columns, row = i / 16 + rows;
            if (column >= 0 && row >= 0) at[row * 80 + column] = static_cast<std::uint8_t>(i);
        }
        return at;
    };
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    std::string lower = xbm_text("a", 128, 16, bytes), upper = lower;
    for (std::size_t x = upper.find("0x"); x != std::string::npos; x = upper.find("0x", x + 2))
        for (std::size_t d = x + 2; d < x + 4; ++d)
            upper[d] = static_cast<char>(toupper(static_cast<unsigned char>(upper[d])));
    const LoadCase cases[] = {
        {.what = "lower-case digits", .text = lower, .stored = stored(0, 0)},
        {.what = "upper-case digits", .text = upper, .stored = stored(0, 0)},
        {.what = "partly off the left and top edges",
         .text = lower,
         .x = -16,
         .y = -3,
         .stored = stored(-2, -3)},
    };
    for (const LoadCase &c : cases) run(c);
}

// Values off the screen are counted in runs: a row above the screen longer
// than a run, the columns right of column 79, and negative widths, whose
// 16-bit column count wraps on its way to the width (and comes back onto
// the screen from the left before the row ends), or to a width of 0 bytes.
TEST_F(Reader, ValuesOffTheScreen) {
    auto value = [](int i) { return static_cast<std::uint8_t>(i * 7 + 3); };
    // Values from to to, 12 a line as the writer puts them.
    auto lines = [&](int to) {
        std::string text;
        char digits[8];
        for (int i = 0; i < to; ++i) {
            snprintf(digits, sizeof digits, "0x%02x,", value(i));
            text += (i % 12 == 0 ? "   " : " ") + std::string(digits) + (i % 12 == 11 ? "\n" : "");
        }
        return text + "\n";
    };
    // 4096 dots, 512 bytes a row: row 0 lies above the screen, row 1 is cut
    // at column 80.
    std::map<int, std::uint8_t> wide;
    for (int c = 0; c < 80; ++c) wide[c] = value(512 + c);
    // Width -32: -4 bytes, so a row is 65,532 values; at 320 dots, column 40.
    // Values 0 to 39 go to columns 40 to 79; the column count wraps at
    // 32,767, and values 65,496 to 65,531 go to columns 0 to 35.
    std::map<int, std::uint8_t> wrapped;
    for (int i = 0; i < 40; ++i) wrapped[40 + i] = value(i);
    for (int i = 65496; i < 65532; ++i) wrapped[i - 65496] = value(i);
    // Width -9: 0 bytes, so a row is 65,536 values, and as many as that
    // times the height are expected: the first 80 go to columns 0 to 79.
    std::map<int, std::uint8_t> no_bytes;
    for (int i = 0; i < 80; ++i) no_bytes[i] = value(i);
    const LoadCase cases[] = {
        {.what = "a width of 0 bytes",
         .text = head(-9, 1) + lines(100),
         .status = 7,
         .stored = no_bytes},
        // datamax is 0 until the first value: a line's end ends the load.
        {.what = "a width of 0 bytes and no value", .text = head(-9, 10) + "  \n"},
        {.what = "a row above the screen, columns right of it",
         .text = head(4096, 2) + lines(1024),
         .y = -1,
         .stored = wide},
        {.what = "a negative width",
         .text = head(-32, 1) + lines(65532),
         .x = 320,
         .status = 7,
         .stored = wrapped},
    };
    for (const LoadCase &c : cases) run(c);
}

TEST_F(Reader, TallPictureStopsAfterRowThreeHundredNinetyNine) {
    // Lines of 12 values, i % 251, of a picture `bytes` wide; the first 400
    // rows are stored.
    auto tall = [&](int width, int height, int lines, std::map<int, std::uint8_t> &stored) {
        int bytes = width / 8;
        std::string text = head(width, height);
        for (int i = 0; i < lines * 12; ++i) {
            char value[8];
            snprintf(value, sizeof value, "0x%02x", i % 251);
            text += (i % 12 == 0 ? "   " : " ") + std::string(value) + (i % 12 == 11 ? ",\n" : ",");
            if (i < bytes * 400)
                stored[i / bytes * 80 + i % bytes] = static_cast<std::uint8_t>(i % 251);
        }
        return text;
    };
    std::map<int, std::uint8_t> screen_wide, narrow;
    // 640 x 820: row 399 is completed by value 32,000, the eighth of line 2,667.
    std::string text = tall(640, 820, 2667, screen_wide) + "   x! x! x! x! x! x!\n"; // never read
    // 24 x 401: row 399 is completed by the last value of line 100, and the
    // next line, never read, begins as the writer's do.
    std::string at_line_end = tall(24, 401, 100, narrow);
    for (int i = 0; i < 50; ++i) at_line_end += "   0x12, x! x! x!\n";
    const LoadCase cases[] = {
        {.what = "640 x 820", .text = text, .y = 5, .stored = screen_wide},
        {.what = "24 x 401", .text = at_line_end, .stored = narrow},
    };
    for (const LoadCase &c : cases) run(c);
}

TEST_F(Reader, MissingFileOrDirectory) {
    capture_stdout();
    EXPECT_EQ(exit_status_of([&] { load_bitmapdata((dir + "/none").c_str(), 0, 0); }), 6);
    mkdir((dir + "/d.xbm").c_str(), 0700);
    EXPECT_EQ(exit_status_of([&] { load_bitmapdata((dir + "/d").c_str(), 0, 0); }), 6);
    EXPECT_EQ(exit_status_of([&] { load_bitmapdata("a:pic", 0, 0); }), 8);
    captured_stdout();
    EXPECT_EQ(screen.bytes[pc98::kModeByte], 1) << "the mode is set before the open";
}

// Values laid out as the writer lays them out, in lines that the reader must
// cut and end exactly as it does any other: CR LF line ends, and long lines
// read in pieces of 799 characters, where a piece's end falls after a
// value's digits (indent 3) or between them (indent 4: the value whose x is
// at 797 is not reached, the next piece starts at its second digit).
TEST_F(Reader, WriterLayoutInPieces) {
    auto value = [](int i) { return static_cast<std::uint8_t>((i * 37 + 11) % 256); };
    // Values from to to, all on one line, the last with its comma.
    auto line = [&](int from, int to, int indent, const char *eol) {
        std::string text(static_cast<std::size_t>(indent), ' ');
        for (int i = from; i < to; ++i) {
            char digits[8];
            snprintf(digits, sizeof digits, i + 1 < to ? "0x%02x, " : "0x%02x,", value(i));
            text += digits;
        }
        return text + eol;
    };
    // Values from to to, 12 a line as the writer puts them.
    auto lines = [&](int from, int to) {
        std::string text;
        for (int i = from; i < to; i += 12) text += line(i, i + 12 < to ? i + 12 : to, 3, "\n");
        return text;
    };
    // 1 byte wide: value i goes to row i.
    auto rows = [&](std::initializer_list<std::pair<int, int>> ranges) {
        std::map<int, std::uint8_t> stored;
        int row = 0;
        for (auto [from, to] : ranges)
            for (int i = from; i < to; ++i) stored[row++ * 80] = value(i);
        return stored;
    };
    std::map<int, std::uint8_t> three_digits = rows({{0, 160}});
    three_digits[12 * 80] = 0x12;
    std::map<int, std::uint8_t> letters_first = rows({{0, 160}});
    letters_first[12 * 80] = 0x10; // g is 16
    const LoadCase cases[] = {
        {.what = "CR LF",
         .text = head(8, 30) + line(0, 12, 3, "\r\n") + line(12, 24, 3, "\r\n") +
                 line(24, 30, 3, "\r\n"),
         .stored = rows({{0, 30}})},
        // Lines that give no value, between lines in the writer's layout:
        // seven characters or fewer from the line start to its end or to a
        // NUL, or no x.
        {.what = "a line of six characters",
         .text = head(8, 160) + lines(0, 12) + "0x77,\n" + lines(12, 160),
         .stored = rows({{0, 160}})},
        {.what = "a line cut short by a NUL",
         .text = head(8, 160) + lines(0, 12) + std::string("  0x77\0 0x78, 0x79,\n", 20) +
                 lines(12, 160),
         .stored = rows({{0, 160}})},
        {.what = "a writer's line start cut by a NUL",
         .text =
             head(8, 160) + lines(0, 12) + std::string("   0x77\0 0x78,\n", 15) + lines(12, 160),
         .stored = rows({{0, 160}})},
        {.what = "a comment line with no x",
         .text = head(8, 160) + lines(0, 12) + "/* 0123456789 */\n" + lines(12, 160),
         .stored = rows({{0, 160}})},
        // Lines that begin almost as the writer's do.
        {.what = "three blanks and 0 with no x",
         .text = head(8, 160) + lines(0, 12) + "   0yab, " + line(12, 24, 0, "\n") + lines(24, 160),
         .stored = rows({{0, 160}})},
        {.what = "an upper-case X among the values",
         .text = head(8, 160) + lines(0, 12) + line(12, 13, 3, " 0X77, ") + line(13, 24, 0, "\n") +
                 lines(24, 160),
         .stored = rows({{0, 160}})},
        {.what = "letters beyond f first",
         .text = head(8, 160) + lines(0, 12) + "   0xgg, " + line(13, 24, 0, "\n") + lines(24, 160),
         .stored = letters_first},
        {.what = "a value of three digits first",
         .text =
             head(8, 160) + lines(0, 12) + "   0x123, " + line(13, 24, 0, "\n") + lines(24, 160),
         .stored = three_digits},
    };
    for (const LoadCase &c : cases) run(c);

    // The pieces 8 dots wide, a value a row, and 640 dots wide, where runs
    // of values go into one row: value i goes to the i-th byte of the
    // picture.
    for (int width : {8, 640}) {
        auto stored = [&](std::initializer_list<std::pair<int, int>> ranges) {
            std::map<int, std::uint8_t> at;
            int k = 0;
            for (auto [from, to] : ranges)
                for (int i = from; i < to; ++i, ++k) at[width == 8 ? k * 80 : k] = value(i);
            return at;
        };
        std::string top = head(width, 160 * 8 / width); // 160 values
        const LoadCase pieces[] = {
            {.what = "piece ends after a value",
             .text = top + line(0, 161, 3, "\n"),
             .stored = stored({{0, 160}})},
            {.what = "piece ends between two digits",
             .text = top + line(0, 161, 4, "\n"),
             .stored = stored({{0, 132}, {133, 161}})},
            {.what = "the same after a line ended by CR LF",
             .text = top + line(0, 12, 3, "\r\n") + line(12, 161, 4, "\r\n"),
             .stored = stored({{0, 144}, {145, 161}})},
            {.what = "the same after a line ended by LF",
             .text = top + line(0, 12, 3, "\n") + line(12, 161, 4, "\n"),
             .stored = stored({{0, 144}, {145, 161}})},
        };
        for (const LoadCase &c : pieces) {
            SCOPED_TRACE(width);
            run(c);
        }
    }
}
