// Runs the built bitpane as a user would and checks the bytes it writes, its
// exit status and the screen file.
#include "support/fixtures.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

static const std::string kHome = "\x1b[2J\x1b[1;1H";

static std::uint8_t rev(std::uint8_t xbm) {
    int r = 0;
    for (int i = 0; i < 8; ++i)
        if (xbm & (1 << i)) r |= 0x80 >> i;
    return static_cast<std::uint8_t>(~r);
}

static std::string usage(bool long_form) {
    std::string text = "\r\nbitpane Ver1.01"
                       "\r\nusage: bitpane /[cks] filename[.xbm] [x(dot) y(dot)]"
                       "\r\n  Option ::"
                       "\r\n    NONE : LOAD"
                       "\r\n    c    : CLEAR"
                       "\r\n    k    : WAIT KEY"
                       "\r\n    s    : SAVE";
    if (long_form)
        text += cp932("\r\n (o)(o) 「簡単ですね」                       (＞＜)"
                      "\r\n ((‥))         「え？これだけでいいのほ？」 {(‥)}"
                      "\r\n  {^^}  「はい☆ミ」                         ~{uu}~");
    return text;
}

static const std::string kNoFile = kHome + cp932("ファイルがないみたいです。はい☆ミ");
static const std::string kBadRange = kHome + cp932("範囲指定が変です。はい☆ミ");

class Cli : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    std::string screen = dir + "/screen";
    ~Cli() override {
        remove_tree(dir);
    }
    RunResult bitpane(const std::vector<std::string> &args, const std::string &input = "") {
        RunOptions options;
        options.dir = dir;
        options.input = input;
        options.env = {{"BITPANE_SCREEN", screen}};
        return run_program(BITPANE, args, options);
    }
    void picture(const std::string &name, int width, std::vector<std::uint8_t> bytes) {
        write_file(dir + "/" + name, xbm_text("p", width, 1, bytes));
    }
};

TEST_F(Cli, UsageTexts) {
    struct Case {
        std::vector<std::string> args;
        bool long_form;
    } cases[] = {{{}, false},       {{"/?"}, false},  {{"/h"}, true},     {{"/H"}, true},
                 {{"/help"}, true}, {{"/h?"}, false}, {{"/check"}, true}, {{"/h", "a", "b"}, true}};
    for (const Case &c : cases) {
        RunResult r = bitpane(c.args);
        EXPECT_EQ(r.out, usage(c.long_form)) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(file_exists(screen)) << "a usage text never touches the screen";
    EXPECT_EQ(cp932("\n ((‥))         「え？これだけでいいのほ？」 {(‥)}").size(), 52u);
}

// Which files a command line loads, where, and what the key and clear
// options do. Picture a is two bytes wide; every other picture one byte.
TEST_F(Cli, ArgumentsSelectFilesPositionKeysAndClearing) {
    picture("a.xbm", 16, {0x01, 0x02});
    picture("b.xbm", 8, {0x03});
    picture("10.xbm", 8, {0x04});
    picture("20.xbm", 8, {0x05});
    picture("-5.xbm", 8, {0x06});
    mkdir((dir + "/a").c_str(), 0700);
    picture("a/c.xbm", 8, {0x07});
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        std::vector<std::string> echoed;
        std::string after; // message after the echoes
        int status;
        std::map<int, std::uint8_t> planes; // B, R and G; the rest 00h
        bool cleared;                       // plane I cleared too
    } cases[] = {
        {{"a"}, "", {"a"}, "", 0, {{0, rev(1)}, {1, rev(2)}}, false},
        {{"a", "b"}, "", {"a", "b"}, "", 0, {{0, rev(3)}, {1, rev(2)}}, false},
        {{"a", "b", "10", "20"}, "", {"a", "b"}, "", 0, {{1601, rev(3)}, {1602, rev(2)}}, false},
        {{"a", "10", "20", "30"}, "", {"a", "10"}, "", 0, {{2402, rev(4)}, {2403, rev(2)}}, false},
        {{"a", "20"}, "", {"a", "20"}, "", 0, {{0, rev(5)}, {1, rev(2)}}, false},
        {{"a", "-5", "10"}, "", {"a", "-5", "10"}, "", 0, {{0, rev(4)}, {1, rev(2)}}, false},
        {{"a", "65544", "2"}, "", {"a"}, "", 0, {{161, rev(1)}, {162, rev(2)}}, false},
        {{"a", "7", "0"}, "", {"a"}, "", 0, {{0, rev(1)}, {1, rev(2)}}, false},
        {{"/c", "a"}, "", {"a"}, "", 0, {}, true},
        {{"/k", "20"}, "", {"20"}, "", 0, {{0, rev(5)}}, false},
        {{"/k", "a", "b", "10", "20"},
         "xy",
         {"a", "b"},
         "",
         0,
         {{1601, rev(3)}, {1602, rev(2)}},
         false},
        {{"/ck", "a", "b"}, "xy", {"a", "b"}, "", 0, {}, true},
        {{"/k", "a", "b"}, "\x1b", {"a"}, "", 0, {{0, rev(1)}, {1, rev(2)}}, false},
        {{"/ck", "a", "b"}, "\x1b", {"a"}, "", 0, {}, true},
        {{"/K", "a", "b"}, "", {"a", "b"}, "", 0, {{0, rev(3)}, {1, rev(2)}}, false},
        {{"/c", "/k", "a"}, "", {"/k"}, kNoFile, 6, {}, false},
        {{"/x", "a"}, "", {"/x"}, kNoFile, 6, {}, false},
        {{"a/c", "b"}, "", {"a/c", "b"}, "", 0, {{0, rev(3)}}, false},
        {{"a", "nothing", "b"},
         "",
         {"a", "nothing"},
         kNoFile,
         6,
         {{0, rev(1)}, {1, rev(2)}},
         false},
    };
    for (const Case &c : cases) {
        std::string initial = blank_screen();
        set_plane_byte(initial, 3, 5, 0x77);
        write_file(screen, initial);
        RunResult r = bitpane(c.args, c.keys);
        std::string what = testing::PrintToString(c.args);
        std::string out;
        for (auto &name : c.echoed) out += "\r\n[" + name + "]";
        EXPECT_EQ(r.out, out + c.after) << what;
        EXPECT_EQ(r.status, c.status) << what;
        std::string s = read_file(screen);
        ASSERT_EQ(s.size(), 131104u);
        EXPECT_EQ(s[10], 1) << what << ": mode set";
        EXPECT_EQ(s[9], 1) << what << ": display shown";
        for (int o = 0; o < 32768; ++o) {
            auto it = c.planes.find(o);
            std::uint8_t want = it == c.planes.end() ? 0 : it->second;
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(plane_byte(s, p, o), want) << what << ": plane " << p << " at " << o;
        }
        EXPECT_EQ(plane_byte(s, 3, 5), c.cleared ? 0 : 0x77) << what;
    }
}

TEST_F(Cli, APositionAloneLoadsNothing) {
    for (auto args : {std::vector<std::string>{"10", "20"}, {"/c"}, {"/c", "10", "20"}}) {
        RunResult r = bitpane(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(file_exists(screen));
}

// The caller chooses argv[0] (exec -a): even empty or all digits it is not
// taken for half of a position.
TEST_F(Cli, ALoneArgumentIsAFileWhateverArgv0Is) {
    picture("12.xbm", 8, {0x0F});
    for (const char *argv0 : {"7", "", "bitpane"}) {
        unlink(screen.c_str());
        RunOptions options;
        options.dir = dir;
        options.env = {{"BITPANE_SCREEN", screen}, {"XDG_STATE_HOME", dir}, {"HOME", dir}};
        options.argv0 = argv0;
        RunResult r = run_program(BITPANE, {"12"}, options);
        EXPECT_EQ(r.status, 0) << argv0;
        EXPECT_EQ(r.out, "\r\n[12]") << "argv[0] " << argv0;
        std::string s = read_file(screen);
        EXPECT_TRUE(s.size() == 131104 && plane_byte(s, 2, 0) == 0x0F) << "argv[0] " << argv0;
    }
}

TEST_F(Cli, SaveWithMissingArgumentsCreatesNothing) {
    for (auto args : {std::vector<std::string>{"/s"},
                      {"/s", "pic"},
                      {"/s", "pic", "8"},
                      {"/sh", "pic", "x", "1"},
                      {"/s", "pic", "-8", "1"}}) {
        RunResult r = bitpane(args);
        EXPECT_EQ(r.out, kBadRange) << testing::PrintToString(args);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(file_exists(dir + "/pic.xbm"));
    EXPECT_FALSE(file_exists(dir + "/.xbm"));
}

TEST_F(Cli, RoundTripThroughAFolder) {
    mkdir((dir + "/pics").c_str(), 0700);
    std::string initial = blank_screen();
    for (int o = 0; o < 32000; ++o)
        set_plane_byte(initial, 2, o, static_cast<std::uint8_t>(o * 7 + o / 80));
    write_file(screen, initial);
    RunResult saved = bitpane({"/s", "pics\\full", "640", "400"});
    ASSERT_EQ(saved.status, 0);
    EXPECT_TRUE(file_exists(dir + "/pics/full.xbm"));
    EXPECT_EQ(read_file(dir + "/pics/full.xbm").substr(0, 23), "#define FULL_width 640\n");

    write_file(screen, blank_screen());
    RunResult loaded = bitpane({"pics/full"});
    ASSERT_EQ(loaded.status, 0);
    std::string s = read_file(screen);
    for (int o = 0; o < 32000; ++o)
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(plane_byte(s, p, o), plane_byte(initial, 2, o)) << p << " " << o;
    EXPECT_EQ(plane_byte(s, 3, 0), 0);
}

// Each fatal message as the program writes it when its cause is met, and
// the status that tells it apart.
TEST_F(Cli, FatalMessagesEndTheRunWithTheirStatus) {
    write_file(dir + "/bad.xbm",
               "#define p_width 16\n#define p_height 1\nstatic char p_bits[] = {\n   0x01, 0x 2};\n");
    write_file(dir + "/text.xbm", "hello\n");
    write_file(dir + "/short.xbm", xbm_text("p", 8, 2, {1}));
    write_file(dir + "/there.xbm", "keep");
    struct Case {
        std::vector<std::string> args;
        std::string echo, text;
        int status;
    } cases[] = {
        {{"/s", "x", "7", "1"}, "", "範囲指定が変です。はい☆ミ", 1},
        {{"bad"}, "\r\n[bad]", "このデータ変です。はい☆ミ", 2},
        {{"text"}, "\r\n[text]", "これってXBMのデータじゃないみたいです。はい☆ミ", 4},
        {{"/s", "there", "8", "1"}, "\r\n[there]", "ファイルがつくれません。はい☆ミ", 5},
        {{"none"}, "\r\n[none]", "ファイルがないみたいです。はい☆ミ", 6},
        {{"short"}, "\r\n[short]", "データが足りないみたいです。はい☆ミ", 7},
        {{"c:pic"}, "\r\n[c:pic]", "ファイル名が変です。はい☆ミ", 8},
    };
    for (const Case &c : cases) {
        std::string initial = blank_screen();
        initial[9] = 0; // blanked: every message shows the display again
        write_file(screen, initial);
        RunResult r = bitpane(c.args);
        EXPECT_EQ(r.out, c.echo + kHome + cp932(c.text)) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(read_file(screen)[9], 1) << c.text;
    }
    EXPECT_EQ(read_file(dir + "/there.xbm"), "keep");
}
