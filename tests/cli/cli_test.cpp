// Runs the built bitpane as a user would and checks the bytes it writes, its
// exit status and the screen file.
#include "support/fixtures.hpp"
#include "support/messages.hpp"
#include "support/run.hpp"
#include "support/screen_image.hpp"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

using messages::kBadRange;
using messages::kClear;
using messages::kNoFile;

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
    } cases[] = {
        {{}, false},        {{"/?"}, false},         {{"/h"}, true},     {{"/H"}, true},
        {{"/help"}, true},  {{"/h?"}, false},        {{"/check"}, true}, {{"/h", "a", "b"}, true},
        {{"--help"}, true}, {{"--help", "a"}, true}, {{"-h"}, true},     {{"--h"}, true},
        {{"--he"}, true},   {{"--hel", "/s"}, true}};
    for (const Case &c : cases) {
        RunResult r = bitpane(c.args);
        EXPECT_EQ(r.out, usage(c.long_form)) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    for (auto args : {std::vector<std::string>{"--version"},
                      {"--version", "/s", "a", "8", "1"},
                      {"-V"},
                      {"--v"},
                      {"--vers", "a"},
                      {"--versio"}}) {
        RunResult r = bitpane(args);
        EXPECT_EQ(r.out, "bitpane 1.01\r\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(file_exists(screen)) << "a usage text never touches the screen";
    EXPECT_FALSE(file_exists(dir + "/a.xbm"));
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
        std::string keys = "";
        std::vector<std::string> echoed = {};
        std::string after = ""; // message after the echoes
        int status = 0;
        std::map<int, std::uint8_t> planes = {}; // B, R and G; the rest 00h
        bool cleared = false;                    // plane I cleared too
    } cases[] = {
        {.args = {"a"}, .echoed = {"a"}, .planes = {{0, rev(1)}, {1, rev(2)}}},
        {.args = {"a", "b"}, .echoed = {"a", "b"}, .planes = {{0, rev(3)}, {1, rev(2)}}},
        {.args = {"a", "b", "10", "20"},
         .echoed = {"a", "b"},
         .planes = {{1601, rev(3)}, {1602, rev(2)}}},
        {.args = {"a", "10", "20", "30"},
         .echoed = {"a", "10"},
         .planes = {{2402, rev(4)}, {2403, rev(2)}}},
        {.args = {"a", "20"}, .echoed = {"a", "20"}, .planes = {{0, rev(5)}, {1, rev(2)}}},
        {.args = {"a", "-5", "10"},
         .echoed = {"a", "-5", "10"},
         .planes = {{0, rev(4)}, {1, rev(2)}}},
        {.args = {"a", "65544", "2"}, .echoed = {"a"}, .planes = {{161, rev(1)}, {162, rev(2)}}},
        {.args = {"a", "7", "0"}, .echoed = {"a"}, .planes = {{0, rev(1)}, {1, rev(2)}}},
        {.args = {"/c", "a"}, .echoed = {"a"}, .cleared = true},
        {.args = {"/k", "20"}, .echoed = {"20"}, .planes = {{0, rev(5)}}},
        {.args = {"/k", "a", "b", "10", "20"},
         .keys = "xy",
         .echoed = {"a", "b"},
         .planes = {{1601, rev(3)}, {1602, rev(2)}}},
        {.args = {"/ck", "a", "b"}, .keys = "xy", .echoed = {"a", "b"}, .cleared = true},
        {.args = {"/k", "a", "b"},
         .keys = "\x1b",
         .echoed = {"a"},
         .planes = {{0, rev(1)}, {1, rev(2)}}},
        {.args = {"/ck", "a", "b"}, .keys = "\x1b", .echoed = {"a"}, .cleared = true},
        {.args = {"/K", "a", "b"}, .echoed = {"a", "b"}, .planes = {{0, rev(3)}, {1, rev(2)}}},
        {.args = {"/c", "/k", "a"}, .echoed = {"/k"}, .after = kNoFile, .status = 6},
        {.args = {"/x", "a"}, .echoed = {"/x"}, .after = kNoFile, .status = 6},
        {.args = {"a/c", "b"}, .echoed = {"a/c", "b"}, .planes = {{0, rev(3)}}},
        {.args = {"a", "nothing", "b"},
         .echoed = {"a", "nothing"},
         .after = kNoFile,
         .status = 6,
         .planes = {{0, rev(1)}, {1, rev(2)}}},
    };
    for (const Case &c : cases) {
        ScreenImage initial;
        initial.plane(3, 5) = 0x77;
        write_file(screen, initial.bytes);
        RunResult r = bitpane(c.args, c.keys);
        std::string what = testing::PrintToString(c.args);
        std::string out;
        for (auto &name : c.echoed) out += "\r\n[" + name + "]";
        EXPECT_EQ(r.out, out + c.after) << what;
        EXPECT_EQ(r.status, c.status) << what;
        ScreenImage s = ScreenImage::from(read_file(screen));
        ASSERT_EQ(s.bytes.size(), ScreenImage::kSize);
        EXPECT_EQ(s.mode(), 1) << what << ": mode set";
        EXPECT_EQ(s.display(), 1) << what << ": display shown";
        for (int o = 0; o < static_cast<int>(ScreenImage::kPlaneSize); ++o) {
            auto it = c.planes.find(o);
            std::uint8_t want = it == c.planes.end() ? 0 : it->second;
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(s.plane(p, o), want) << what << ": plane " << p << " at " << o;
        }
        EXPECT_EQ(s.plane(3, 5), c.cleared ? 0 : 0x77) << what;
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
        ScreenImage s = ScreenImage::from(read_file(screen));
        EXPECT_TRUE(s.bytes.size() == ScreenImage::kSize && s.plane(2, 0) == 0x0F)
            << "argv[0] " << argv0;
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
    ScreenImage initial;
    for (int o = 0; o < static_cast<int>(ScreenImage::kVisible); ++o)
        initial.plane(2, o) = static_cast<std::uint8_t>(o * 7 + o / 80);
    write_file(screen, initial.bytes);
    RunResult saved = bitpane({"/s", "pics\\full", "640", "400"});
    ASSERT_EQ(saved.status, 0);
    EXPECT_TRUE(file_exists(dir + "/pics/full.xbm"));
    EXPECT_EQ(read_file(dir + "/pics/full.xbm").substr(0, 23), "#define FULL_width 640\n");

    write_file(screen, ScreenImage().bytes);
    RunResult loaded = bitpane({"pics/full"});
    ASSERT_EQ(loaded.status, 0);
    ScreenImage s = ScreenImage::from(read_file(screen));
    for (int o = 0; o < static_cast<int>(ScreenImage::kVisible); ++o)
        for (int p = 0; p < 3; ++p) ASSERT_EQ(s.plane(p, o), initial.plane(2, o)) << p << " " << o;
    EXPECT_EQ(s.plane(3, 0), 0);
}

// Each fatal message as the program writes it when its cause is met, and
// the status that tells it apart.
TEST_F(Cli, FatalMessagesEndTheRunWithTheirStatus) {
    write_file(
        dir + "/bad.xbm",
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
        ScreenImage initial;
        initial.display() = 0; // blanked: every message shows the display again
        write_file(screen, initial.bytes);
        RunResult r = bitpane(c.args);
        EXPECT_EQ(r.out, c.echo + kClear + cp932(c.text)) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(ScreenImage::from(read_file(screen)).display(), 1) << c.text;
    }
    EXPECT_EQ(read_file(dir + "/there.xbm"), "keep");
}

static std::size_t entries_in(const std::string &folder) {
    std::size_t n = 0;
    DIR *d = opendir(folder.c_str());
    while (const dirent *e = d != nullptr ? readdir(d) : nullptr)
        n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    if (d != nullptr) closedir(d);
    return n;
}

static const std::string kSaved =
    messages::kPleaseWait + kClear + cp932("おわったみたいです。はい☆ミ");

// Names as they come on this host: blind to case, without an extension, an
// absolute path as the first argument. Each case runs in a folder of its own
// that holds its entries. That folder is also standard input, so /dev/fd/0
// names it: an absolute path in which no letter is an option.
TEST_F(Cli, NamesAsTheyCome) {
    // A folder, links to nothing and to itself, a FIFO.
    constexpr int kFolder = -1, kDangling = -2, kLoop = -3, kFifo = -4;
    struct Entry {
        const char *name;
        int picture; // a picture of one byte of this value, or a kind above
    };
    struct Case {
        std::vector<Entry> tree;
        std::vector<std::string> args;
        int shown = 0;                     // the picture on the screen at the end; 0 none
        bool missing = false;              // the run ends in message 5, status 6
        std::vector<std::string> echoed{}; // else the first argument
        const char *made = nullptr;        // the file a save made
        int at = 0;                        // the offset of the picture shown
    } cases[] = {
        // Blind to case, in the last component only; the name itself first,
        // then the first match in byte order.
        {{{"CARD.XBM", 1}}, {"card"}, 1},
        {{{"card.XBM", 3}, {"Card.xbm", 1}, {"CARD.XBM", 2}}, {"cArD"}, 2},
        {{{"CARD.XBM", 2}, {"card.xbm", 1}}, {"card"}, 1},
        {{{"PIC.XBM", 1}}, {"pic.xbm"}, 1},
        {{{"Pics", kFolder}, {"Pics/card.xbm", 1}}, {"pics/card"}, 0, true},
        {{{"pics", kFolder}, {"pics/CARD.XBM", 1}}, {"pics\\card"}, 1},
        // A dangling link is no file; a folder or any other error (a link
        // to itself) ends the search.
        {{{"card.xbm", kDangling}, {"CARD.XBM", 2}}, {"card"}, 2},
        {{{"Card.xbm", kDangling}, {"card.xbm", 2}}, {"Card"}, 2},
        {{{"card.xbm", kLoop}, {"CARD.XBM", 2}, {"card", 3}}, {"card"}, 0, true},
        {{{"card.xbm", kFolder}, {"CARD.XBM", 2}, {"card", 3}}, {"card"}, 0, true},
        // Without extension, the name as typed when it is a regular file.
        {{{"xlogo", 1}}, {"xlogo"}, 1},
        {{{"xlogo", 1}, {"XLOGO.xbm", 2}}, {"xlogo"}, 2},
        {{{"xlogo.xbm", kDangling}, {"xlogo", 1}}, {"xlogo"}, 1},
        {{{"bits", kFolder}, {"bits/xlogo", 1}}, {"bits\\xlogo"}, 1},
        {{{"XLOGO", 1}}, {"xlogo"}, 1},
        {{{"xlogo64", 1}}, {"XLOGO64"}, 1},
        {{{"XLOGO", 1}, {"Xlogo", 3}}, {"xlogo"}, 1},
        {{{"XLOGO", 1}, {"xlogo", 3}}, {"xlogo"}, 3},
        {{{"bits", kFolder}, {"bits/XLOGO64", 1}}, {"bits/xlogo64"}, 1},
        {{{"Bits", kFolder}, {"Bits/xlogo64", 1}}, {"bits/xlogo64"}, 0, true},
        {{{"XLOGO", kFolder}, {"Xlogo", 1}}, {"xlogo"}, 0, true},
        {{{"xlogo", kFolder}}, {"xlogo"}, 0, true},
        {{{"xlogo", kFifo}}, {"xlogo"}, 0, true}, // never opened, so it cannot block the run
        {{{"xlogo.x", 1}}, {"xlogo.x.xbm"}, 0, true},
        // A save creates exactly the completed name.
        {{{"PIC.XBM", 1}}, {"/s", "pic", "8", "1"}, 0, false, {"pic"}, "pic.xbm"},
        {{{"xlogo", 1}}, {"/s", "xlogo", "8", "1"}, 0, false, {"xlogo"}, "xlogo.xbm"},
        // A first argument that begins with / and names a file a load finds
        // is that file, and the run a load without options.
        {{{"pc.xbm", 1}, {"a.xbm", 2}}, {"/dev/fd/0/pc", "a"}, 2, false, {"/dev/fd/0/pc", "a"}},
        {{{"PC.XBM", 1}}, {"/dev/fd/0/pc"}, 1},
        {{{"pc", 1}}, {"/dev/fd/0/pc"}, 1},
        {{{"pc.xbm", kDangling}, {"pc", 1}}, {"/dev/fd/0/pc"}, 1},
        {{{"ps.xbm", 1}}, {"/dev/fd/0/ps", "8", "1"}, 1, false, {}, nullptr, 81},
        {{{"ph.xbm", 1}}, {"/dev/fd/0/ph"}, 1},
        {{{"PH", 1}}, {"/dev/fd/0/ph"}, 1},
        // Any other with a second / is a path that names no file: no option
        // of its letters (c clears, k waits, s saves, h and ? print usage).
        {{{"a.xbm", 2}}, {"/dev/fd/0/pc", "a"}, 0, true},
        {{{"pc.xbm", kFolder}, {"PC.XBM", 1}, {"pc", 3}, {"a.xbm", 2}},
         {"/dev/fd/0/pc", "a"},
         0,
         true},
        {{{"pc.xbm", kLoop}, {"PC.XBM", 1}, {"pc", 3}, {"a.xbm", 2}},
         {"/dev/fd/0/pc", "a"},
         0,
         true},
        {{{"pc.xbm", kDangling}, {"a.xbm", 2}}, {"/dev/fd/0/pc", "a"}, 0, true},
        {{{"pc", kFolder}, {"a.xbm", 2}}, {"/dev/fd/0/pc", "a"}, 0, true},
        {{{"pc.x.xbm", 1}, {"a.xbm", 2}}, {"/dev/fd/0/pc.x", "a"}, 0, true},
        {{{"pics", kFolder}}, {"/dev/fd/0/pics/wom", "star", "288", "168"}, 0, true},
        {{{"bits", kFolder}}, {"/dev/fd/0/bits/xlogo6"}, 0, true},
        {{{"hh", kFolder}}, {"/dev/fd/0/hh/noext.xbm"}, 0, true},
        {{{"cl", kFolder}, {"cl/dir", kFolder}}, {"/dev/fd/0/cl/dir"}, 0, true},
        // Nothing but slashes and option letters stays an option.
        {{{"a.xbm", 2}}, {"/c/k", "a"}, 0, false, {"a"}},
        {{{"a.xbm", 2}}, {"/K/", "a"}, 2, false, {"a"}},
        {{}, {"/S/", "out", "8", "1"}, 0, false, {"out"}, "out.xbm"},
        {{}, {"/s", "out", "8", "1"}, 0, false, {"out"}, "out.xbm"},
        // Files of the current folder do not make an option a file.
        {{{"ck.xbm", 3}, {"a.xbm", 1}, {"b.xbm", 2}}, {"/ck", "a", "b"}, 0, false, {"a", "b"}},
        {{{"x.xbm", 3}, {"a.xbm", 1}}, {"/x", "a"}, 0, true},
        // --help and --version (also -h, -V and their starts from --h and
        // --v) count only first, and their short forms only where a load
        // finds no file of that name; other - arguments are names.
        {{{"a.xbm", 1}}, {"a", "--help"}, 1, true, {"a", "--help"}},
        {{{"a.xbm", 1}}, {"a", "-h"}, 1, true, {"a", "-h"}},
        {{}, {"--Help"}, 0, true},
        {{}, {"--helpx"}, 0, true},
        {{}, {"--version2"}, 0, true},
        {{}, {"-v"}, 0, true},
        {{}, {"-H"}, 0, true},
        {{}, {"-x"}, 0, true},
        {{}, {"--"}, 0, true},
        {{}, {"---h"}, 0, true},
        {{{"-h.xbm", 1}}, {"-h"}, 1},
        {{{"--HE.XBM", 1}}, {"--he"}, 1},
        {{{"--vers", 1}}, {"--vers"}, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string folder = dir + "/" + std::to_string(++n);
        mkdir(folder.c_str(), 0700);
        for (const Entry &e : c.tree) {
            std::string path = folder + "/" + e.name;
            if (e.picture == kFolder)
                mkdir(path.c_str(), 0700);
            else if (e.picture == kFifo)
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
            else if (e.picture == kDangling || e.picture == kLoop)
                ASSERT_EQ(symlink(e.picture == kLoop ? e.name : "gone", path.c_str()), 0) << path;
            else
                write_file(path, xbm_text("p", 8, 1, {static_cast<std::uint8_t>(e.picture)}));
        }
        write_file(screen, ScreenImage().bytes);
        int in = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        RunOptions options;
        options.dir = folder;
        options.env = {{"BITPANE_SCREEN", screen}};
        options.stdin_fd = in;
        RunResult r = run_program(BITPANE, c.args, options);
        close(in);
        std::string what = std::to_string(n) + " " + testing::PrintToString(c.args);
        std::string out;
        for (auto &name : c.echoed.empty() ? std::vector{c.args[0]} : c.echoed)
            out += "\r\n[" + name + "]";
        EXPECT_EQ(r.out, out + (c.missing ? kNoFile : "") + (c.made != nullptr ? kSaved : ""))
            << what;
        EXPECT_EQ(r.status, c.missing ? 6 : 0) << what;
        ScreenImage s = ScreenImage::from(read_file(screen));
        EXPECT_EQ(s.plane(0, c.at), c.shown != 0 ? rev(static_cast<std::uint8_t>(c.shown)) : 0)
            << what;
        if (c.made != nullptr) {
            EXPECT_EQ(read_file(folder + "/" + c.made).substr(0, 8), "#define ") << what;
        }
        std::size_t entries = c.made != nullptr ? 1 : 0;
        for (const Entry &e : c.tree) entries += strchr(e.name, '/') == nullptr;
        EXPECT_EQ(entries_in(folder), entries) << what << ": nothing else made";
        for (const Entry &e : c.tree) {
            if (e.picture < 0) continue;
            EXPECT_EQ(read_file(folder + "/" + e.name),
                      xbm_text("p", 8, 1, {static_cast<std::uint8_t>(e.picture)}))
                << what << ": " << e.name << " untouched";
        }
    }
}

// The echo of names about as long as the console's buffer, on either side of
// its edge, byte for byte.
TEST_F(Cli, NamesAtTheEdgeOfTheConsoleBuffer) {
    for (std::size_t n = 1016; n < 1032; ++n) {
        std::string name(n, 'n');
        RunResult r = bitpane({name});
        EXPECT_EQ(r.out, "\r\n[" + name + "]" + kNoFile) << n;
        EXPECT_EQ(r.status, 6) << n;
    }
}

// Each load closes what it opened: forty files, found each way a load finds
// one, under a limit of 16 descriptors; and a run whose standard input was
// closed.
TEST_F(Cli, EveryLoadClosesItsFile) {
    std::vector<std::string> args = {"/c"};
    std::string out;
    for (int i = 0; i < 40; ++i) {
        std::string name = "p";
        name += std::to_string(i); // not "p" + ...: GCC 12 at -O3 warns of an overlap
        const char *kinds[] = {".xbm", ".XBM", ""}; // as completed, by case, as typed
        std::string file = name + kinds[i % 3];
        if (i % 3 == 1)
            for (char &c : file) c = static_cast<char>(toupper(c));
        picture(file, 8, {static_cast<std::uint8_t>(i)});
        args.push_back(name);
        out += "\r\n[" + name + "]";
    }
    RunOptions options;
    options.dir = dir;
    options.env = {{"BITPANE_SCREEN", screen}};
    options.limits = {{RLIMIT_NOFILE, 16}};
    RunResult r = run_program(BITPANE, args, options);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, 0);

    options.limits = {};
    options.closed = {0};
    r = run_program(BITPANE, {"p1"}, options);
    EXPECT_EQ(r.out, "\r\n[p1]");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ScreenImage::from(read_file(screen)).plane(2, 0), rev(1));
}
