/*
 * Checks how a typed name becomes the path to open and the name prefix, which names are refused,
 * and that descriptor 0 serves as a handle. MakeFilename leaves its results in OpenFilename and
 * blk, and delete_space then puts the name field into subname, so the tests read these shared
 * globals after each call. Calls that may end the program run under exit_status_of, with their
 * console output captured.
 */
#include "bitmap/filename.hpp"
#include "support/console_capture.hpp"
#include "support/exit_trap.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace bitpane;

// Returns -1 when the name was accepted, else the exit status; the echo is checked in both cases.
static int make(const std::string &name) {
    capture_stdout();
    int status = exit_status_of([&] { MakeFilename(name.c_str(), 0); });
    std::string out = captured_stdout();
    EXPECT_EQ(out.substr(0, name.size() + 4), "\r\n[" + name + "]") << "echo first";
    return status;
}

// An extension needs a dot in the last part with something after it, so dir.x\sample and a
// trailing dot still get .xbm. The prefix is cut at eight bytes, and a star fills the rest with
// question marks: ab* gives AB and six of them.
TEST(MakeFilename, CompletesAndNames) {
    struct Case {
        const char *typed, *opened, *prefix;
    } cases[] = {
        {"sample", "sample.xbm", "SAMPLE"},
        {"pics\\sample", "pics\\sample.xbm", "SAMPLE"},
        {"pics/sample", "pics/sample.xbm", "SAMPLE"},
        {"SAMPLE.X", "SAMPLE.X", "SAMPLE"},
        {"sample.xbm", "sample.xbm", "SAMPLE"},
        {"sample.", "sample..xbm", "SAMPLE"},
        {"dir.x\\sample", "dir.x\\sample.xbm", "SAMPLE"},
        {"dir.x/sample", "dir.x/sample.xbm", "SAMPLE"},
        {"abcdefgh", "abcdefgh.xbm", "ABCDEFGH"},
        {"abcdefghij", "abcdefghij.xbm", "ABCDEFGH"},
        {"q:\\sample", "q:\\sample.xbm", "SAMPLE"},
        {"  sample", "  sample.xbm", "SAMPLE"},
        {";pic.a", ";pic.a", "PIC"},
        {"sa mple", "sa mple.xbm", "SA"},
        {"sa mple.x", "sa mple.x.xbm", "SA"}, // the blank ends the name: no extension
        {"a+b", "a+b.xbm", "A"},
        {"\x83t\x83@x", "\x83t\x83@x.xbm", "\x83T\x83@X"},
        {"*.x", "*.x", "????????"},
        {"ab*", "ab*.xbm", "AB??????"},
        {"x.abcd", "x.abcd", "X"},
        {"", ".xbm", ""},
        {"dir/", "dir/.xbm", ""},
        {"/x", "/x.xbm", "X"},
    };
    for (const Case &c : cases) {
        // Cleared so that a prefix left by the previous case cannot pass.
        memset(subname, 0, sizeof subname);
        EXPECT_EQ(make(c.typed), -1) << c.typed;
        EXPECT_STREQ(OpenFilename, c.opened) << c.typed;
        delete_space(blk.fcb_name);
        EXPECT_STREQ(subname, c.prefix) << c.typed;
    }
}

// A colon after the last separator is refused with status 8, while q:\sample in the table above
// has its colon before the backslash and passes.
TEST(MakeFilename, DriveLettersAndOverlongNamesCannotBeParsed) {
    for (const char *typed : {"a:sample", "q:sample", "pics\\Z:x", " :a:b"})
        EXPECT_EQ(make(typed), 8) << typed;
    // 4089 letters, /n and .xbm make 4089 + 2 + 4 = 4095 bytes, the longest accepted; one more
    // letter is refused.
    std::string dir(4091 - 2, 'd');
    EXPECT_EQ(make(dir + "/n"), -1) << "4,095 bytes with .xbm";
    EXPECT_EQ(strlen(OpenFilename), 4095u);
    EXPECT_EQ(make(dir + "/nn"), 8) << "4,096 bytes with .xbm";
}

TEST(DeleteSpace, StopsAtWhiteSpaceAndKeepsOtherBytes) {
    struct Case {
        const char field[9];
        const char *prefix;
    } cases[] = {{"ABC     ", "ABC"}, {"ABCDEFGH", "ABCDEFGH"},
                 {"A\tB     ", "A"},  {"\x83T\x83@  ", "\x83T\x83@"},
                 {"        ", ""},    {"A\rB     ", "A"}};
    for (const Case &c : cases) {
        delete_space(c.field);
        EXPECT_STREQ(subname, c.prefix);
    }
}

// A run whose standard input was closed (<&-) gets descriptor 0 for the file
// it opens or creates: 0 is a handle like any other.
TEST(OpenBitmapfile, OpensAndCreatesOnDescriptorZero) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.xbm", "#define p_width 8\n");
    int input = dup(0);
    for (int mode : {0, 1}) {
        std::string name = dir + (mode == 0 ? "/p" : "/new");
        capture_stdout();
        // The system hands out the lowest free number, so the next open gets 0.
        close(0);
        int status = exit_status_of([&] { OpenBitmapfile(name.c_str(), mode); });
        int handle = mode == 0 ? (fp != nullptr ? dos::fileno(fp) : -1) : fd;
        if (mode == 0 && fp != nullptr) dos::fclose(fp);
        if (mode == 1 && status == -1) dos::close(fd);
        // The exit trap closes whatever fp holds, so a stale pointer could be closed twice in the
        // next round.
        fp = nullptr;
        dup2(input, 0);
        captured_stdout();
        // Checked only once standard output is back, or a failure's text would vanish into the
        // capture.
        EXPECT_EQ(status, -1) << "mode " << mode;
        EXPECT_EQ(handle, 0) << "mode " << mode;
    }
    close(input);
    EXPECT_TRUE(file_exists(dir + "/new.xbm"));
    remove_tree(dir);
}
