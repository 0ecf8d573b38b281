/*
 * Tables of inputs and expected results for the option parser, the digit test and the 16-bit
 * number reader.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

using namespace bitpane;

// Letters add up within one option: /check clears with c, waits with k and gives mode 11 for h.
// Where several set the mode, s beats h in either order, and ? after h wins; without a leading
// slash nothing counts.
TEST(CheckOption, ModeAndFlags) {
    struct Case {
        const char *option;
        int mode, clear, wait;
    } cases[] = {
        {"/?", 10, 0, 0},    {"/h", 11, 0, 0},     {"/H", 11, 0, 0}, {"/help", 11, 0, 0},
        {"/h?", 10, 0, 0},   {"/hs", 1, 0, 0},     {"/sh", 1, 0, 0}, {"/check", 11, 1, 1},
        {"/clear", 0, 1, 0}, {"/x", 0, 0, 0},      {"a/c", 0, 0, 0}, {"/cs", 1, 1, 0},
        {"/K", 0, 0, 1},     {"/Ck", 0, 1, 1},     {"a", 0, 0, 0},   {"", 0, 0, 0},
        {"/S", 1, 0, 0},     {"/\x83h", 11, 0, 0}, {"x/s", 0, 0, 0}, {"/", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // check_option reports these two through globals, so each case starts them from 0.
        ClearVram = WaitKey = 0;
        EXPECT_EQ(check_option(c.option), c.mode) << c.option;
        EXPECT_EQ(ClearVram, c.clear) << c.option;
        EXPECT_EQ(WaitKey, c.wait) << c.option;
    }
    ClearVram = WaitKey = 0;
}

// Empty text counts as a number; / and : are the characters just before 0 and just after 9.
TEST(IsNumberStr, OnlyDigits) {
    struct Case {
        const char *text;
        int result;
    } cases[] = {{"0", 1},  {"123", 1}, {"", 1},     {"-5", 0},        {"+5", 0},
                 {" 5", 0}, {"5a", 0},  {"\xb5", 0}, {"1.0", 0},       {"9", 1},
                 {"/", 0},  {":", 0},   {"1/", 0},   {"0123456789", 1}};
    for (const Case &c : cases) EXPECT_EQ(isnumberstr(c.text), c.result) << c.text;
}

// The value is kept modulo 65536 and read as signed: 65546 gives 10, and 99999999999 leaves 59391,
// which reads as 59391 - 65536 = -6145.
TEST(Atoi, SixteenBitsOfADecimal) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-8", -8},
        {" +12x", 12},
        {"abc", 0},
        {"", 0},
        {"\t\n\v\f\r 7", 7},
        {"32767", 32767},
        {"32768", -32768},
        {"65535", -1},
        {"65536", 0},
        {"65546", 10},
        {"-32769", 32767},
        {"--5", 0},
        {"+-5", 0},
        {"4294967296", 0},
        {"4294967306", 10},
        {"99999999999", -6145},
        {" - 5", 0},
    };
    // Qualified so that the C library's atoi cannot be meant.
    for (const Case &c : cases) EXPECT_EQ(bitpane::atoi(c.text), c.value) << c.text;
}
