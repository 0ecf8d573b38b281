/*
 * Runs the message routines in-process against a screen in memory and compares the exact bytes
 * written, the exit status and the display byte. Fatal messages come back through the exit trap;
 * progress messages return.
 */
#include "screen/messages.hpp"
#include "support/console_capture.hpp"
#include "support/exit_trap.hpp"
#include "support/fixtures.hpp"
#include "support/memory_screen.hpp"
#include "support/messages.hpp"

#include <gtest/gtest.h>

using namespace bitpane;

// Each fatal message, its text and its status; the texts are written here
// in UTF-8 and converted, so that the program's own bytes are checked.
TEST(Messages, FatalTextsAndStatus) {
    const char *texts[] = {
        "範囲指定が変です。はい☆ミ",
        "このデータ変です。はい☆ミ",
        "ディスクに書込みできないみたいです。\r\nディスクの空き容量をチェックしてください。はい☆ミ",
        "これってXBMのデータじゃないみたいです。はい☆ミ",
        "ファイルがつくれません。はい☆ミ",
        "ファイルがないみたいです。はい☆ミ",
        "データが足りないみたいです。はい☆ミ",
        "ファイル名が変です。はい☆ミ",
    };
    for (int n = 0; n < 8; ++n) {
        MemoryScreen screen;
        // Starts at 0, unlike a fresh image, so the 1 found afterwards must come from the call.
        screen.bytes[pc98::kDisplayByte] = 0;
        capture_stdout();
        int status = exit_status_of([&] { disp_errmess(n); });
        EXPECT_EQ(captured_stdout(), messages::kClear + cp932(texts[n])) << n;
        EXPECT_EQ(status, 1 + n);
        EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 1) << "display started again";
    }
    // 17 characters of two bytes each; this pins the conversion itself, on which the comparisons
    // above rest.
    EXPECT_EQ(cp932(texts[5]).size(), 34u);
}

TEST(Messages, UnknownNumbersWriteOnlyTheControlSequences) {
    // The numbers just outside 0 to 7 on either side.
    for (int n : {8, -1}) {
        MemoryScreen screen;
        capture_stdout();
        EXPECT_GT(exit_status_of([&] { disp_errmess(n); }), 0);
        EXPECT_EQ(captured_stdout(), messages::kClear);
    }
    capture_stdout();
    // 2 is the first number past the progress texts, and the call must return: no exit trap
    // surrounds it.
    disp_infomess(2);
    EXPECT_EQ(captured_stdout(), messages::kClear);
}

TEST(Messages, ProgressTextsLeaveTheDisplayAlone) {
    MemoryScreen screen;
    screen.bytes[pc98::kDisplayByte] = 0;
    capture_stdout();
    disp_infomess(0);
    disp_infomess(1);
    EXPECT_EQ(captured_stdout(), messages::kClear + cp932("ちょっと待っててください。はい☆ミ") +
                                     messages::kClear + cp932("おわったみたいです。はい☆ミ"));
    EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 0);
}
