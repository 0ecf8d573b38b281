#include "cli/usage.hpp"

#include "msdos/dos.hpp"

namespace bitpane {

#define VERSION "1.01"

static const char *const kUsage[] = {
    ("\nbitpane Ver" VERSION), "\nusage: bitpane /[cks] filename[.xbm] [x(dot) y(dot)]",
    "\n  Option ::",           "\n    NONE : LOAD",
    "\n    c    : CLEAR",      "\n    k    : WAIT KEY",
    "\n    s    : SAVE",
};

// Three faces talking, in code page 932: "that's easy, isn't it" - "eh, is
// this really all it takes?" - "yes".
static const char *const kFaces[] = {
    // \n (o)(o) 「簡単ですね」                       (＞＜)
    "\n (o)(o) \x81u\x8a\xc8\x92P\x82\xc5\x82\xb7\x82\xcb\x81v                       (\x81\x84"
    "\x81\x83)",
    // \n ((‥))         「え？これだけでいいのほ？」 {(‥)}
    "\n ((\x81\x64))         \x81u\x82\xa6\x81H\x82\xb1\x82\xea\x82\xbe\x82\xaf\x82\xc5\x82\xa2"
    "\x82\xa2\x82\xcc\x82\xd9\x81H\x81v {(\x81\x64)}",
    // \n  {^^}  「はい☆ミ」                         ~{uu}~
    "\n  {^^}  \x81u\x82\xcd\x82\xa2\x81\x99\x83~\x81v                         ~{uu}~",
};

void disp_version() {
    dos::print("bitpane " VERSION "\n");
}

void disp_usage(int SubUsage) {
    for (const char *line : kUsage) dos::print(line);
    if (SubUsage != 0)
        for (const char *line : kFaces) dos::print(line);
}

} // namespace bitpane
