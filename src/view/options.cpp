/*
 * Turns the command line into an Options value and finds the path of the screen file.
 * parse_options lets getopt_long walk argv with its own messages silenced, and words each mistake
 * itself through usage_error, whose status 2 travels back as the return value. find_screen works
 * on the parsed result, so it comes second; it fails with status 9, which sets a missing screen
 * path apart from a wrong command line. The file names in Options are pointers into argv, not
 * copies, so argv must outlive them.
 */
#include "options.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "pc98/screen_file.hpp"

namespace view {

const char kUsage[] =
    "usage: bitpane-view [--screen FILE] [--scale N] [--aspect] [--fullscreen]\n"
    "       bitpane-view [--screen FILE] [--scale N] [--aspect] --png FILE\n"
    "       bitpane-view [--screen FILE] [--scale N] [--aspect] --sixel\n"
    "Shows bitpane's graphics screen in a window that follows it, or writes\n"
    "what the monitor shows now to a PNG file or as sixel graphics.\n"
    "  --png FILE     write the picture to FILE as PNG and exit (- for standard\n"
    "                 output)\n"
#ifdef BITPANE_VIEW_SIXEL
    "  --sixel        write the picture to standard output as sixel graphics,\n"
    "                 for a terminal that shows them, and exit\n"
#else
    "  --sixel        (not in this build, which was made without libsixel)\n"
#endif
    "  --scale N      enlarge the picture N times, 1 to 4 (default 1)\n"
    "  --aspect       the monitor's 4:3 shape, each dot 1.2 times as tall as wide:\n"
    "                 640 x 480 at scale 1 (default: square dots, 640 x 400)\n"
    "  --fullscreen   start the window full screen (F11 or Alt+Enter toggles it)\n"
    "  --screen FILE  the screen file (default: $BITPANE_SCREEN, else\n"
    "                 $XDG_STATE_HOME/bitpane/screen, else\n"
    "                 ~/.local/state/bitpane/screen; an unset, empty or\n"
    "                 relative XDG_STATE_HOME is not used)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "Options may be abbreviated and take --name VALUE or --name=VALUE.\n"
    "Escape or q closes the window; F12 saves a screenshot in the current folder.\n";

namespace {

// Long-only options have codes past any character, so that an error code
// tells a short option from a long one.
enum { kAspect = 256, kFullscreen, kPng, kScale, kScreen, kSixel, kVersion };

// The all-null last entry ends the table both for getopt_long and for the loops below. --help
// carries the code 'h', so it and -h reach the same case.
const option kLong[] = {
    {"aspect", no_argument, nullptr, kAspect},
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"help", no_argument, nullptr, 'h'},
    {"png", required_argument, nullptr, kPng},
    {"scale", required_argument, nullptr, kScale},
    {"screen", required_argument, nullptr, kScreen},
    {"sixel", no_argument, nullptr, kSixel},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// What getopt's own programs print for a wrong command line: one line that
// says what is wrong, one that says where to read more; status 2.
[[gnu::format(printf, 1, 2)]] int usage_error(const char *format, ...) {
    // The message is built in three writes around the caller's format, which therefore needs
    // neither the program's name nor a newline.
    std::fputs("bitpane-view: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\nTry 'bitpane-view --help' for more information.\n", stderr);
    return 2;
}

// Finds the table entry for a getopt code, or nullptr for a code no entry has.
const option *long_option(int code) {
    for (const option *o = kLong; o->name != nullptr; ++o)
        if (o->val == code) return o;
    return nullptr;
}

// getopt_long only says that a long option was wrong; this says how, in the
// words getopt itself uses.
int long_option_error(const char *arg) {
    // Skips the two dashes, so arg must be a long option as typed. Only the part before "=" is
    // compared: "--sc=2" gives n = 2, which fits both scale and screen and is reported as
    // ambiguous.
    const char *name = arg + 2;
    std::size_t n = std::strcspn(name, "=");
    int matches = 0;
    const option *match = nullptr;
    // Room for the worst case: all eight names, each with its space, dashes and quotes, come to 86
    // characters.
    char names[128] = "";
    for (const option *o = kLong; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name, n) != 0) continue;
        match = o;
        if (o->name[n] == '\0') { // exact: no other one counts
            matches = 1;
            break;
        }
        ++matches;
        std::size_t used = std::strlen(names);
        std::snprintf(names + used, sizeof names - used, " '--%s'", o->name);
    }
    if (matches > 1) return usage_error("option '%s' is ambiguous; possibilities:%s", arg, names);
    // "--help=x" ends here: n is 4, help matches exactly and takes no value, yet "=" follows the
    // name.
    if (matches == 1 && match->has_arg == no_argument && name[n] == '=')
        return usage_error("option '--%s' doesn't allow an argument", match->name);
    return usage_error("unrecognized option '%s'", arg);
}

} // namespace

// Options not given keep the defaults that *opt came with, and of a repeated --png, --screen or
// --scale the last one counts. After an error *opt may be partly filled.
int parse_options(int argc, char **argv, Options *opt) {
    // getopt keeps its place in globals: opterr = 0 stops it printing messages beside ours, and
    // optind = 1 starts the scan after the program name.
    opterr = 0;
    optind = 1;
    for (;;) {
        // The leading ':' in ":h" makes a missing value come back as ':' instead of '?', so that
        // the two mistakes can be told apart.
        int c = getopt_long(argc, argv, ":h", kLong, nullptr);
        if (c == -1) break;
        switch (c) {
        case kAspect:
            opt->shape.aspect = true;
            break;
        case kFullscreen:
            opt->fullscreen = true;
            break;
        case 'h':
            opt->help = true;
            break;
        case kVersion:
            opt->version = true;
            break;
        case kSixel:
            opt->sixel = true;
            break;
        case kPng:
        case kScreen:
            // "--png=" passes getopt as an empty value, so it is refused here. long_option cannot
            // return nullptr, because both codes are in kLong.
            if (*optarg == '\0') return usage_error("--%s needs a file name", long_option(c)->name);
            (c == kPng ? opt->png : opt->screen) = optarg;
            break;
        case kScale:
            // Accepts exactly one digit from 1 to kMaxScale: "3" becomes 3, while "0", "5" and
            // "12" are refused. An empty value fails the first test, so optarg[1] is not read past
            // its end.
            if (optarg[0] < '1' || optarg[0] > '0' + kMaxScale || optarg[1] != '\0')
                return usage_error("--scale takes 1 to %d, not '%s'", kMaxScale, optarg);
            opt->shape.scale = optarg[0] - '0';
            break;
        case ':': {
            // Only long options take a value.
            const option *o = long_option(optopt);
            return usage_error("option '--%s' requires an argument", o != nullptr ? o->name : "?");
        }
        default: {
            // 0: an unknown or ambiguous long option; a long option's code:
            // one given a value it does not take. Either is argv[optind - 1].
            if (optopt == 0 || optopt == 'h' || optopt >= kAspect)
                return long_option_error(argv[optind - 1]);
            return usage_error("invalid option -- '%c'", optopt);
        }
        }
    }
    // The viewer takes no file operand; the screen is named with --screen.
    if (optind < argc) return usage_error("extra operand '%s'", argv[optind]);
    // Tested after the loop, so the order of the two options does not matter.
    if (opt->png != nullptr && opt->sixel)
        return usage_error("--png and --sixel cannot be given together");
    // --help and --version were only noted on the way, so a mistake anywhere else on the line
    // still wins over them.
    return 0;
}

// *by_default is set before the path is looked up, so it holds even when this fails. An empty
// BITPANE_SCREEN counts as unset for it.
int find_screen(const Options &opt, char *path, std::size_t size, bool *by_default) {
    const char *env = std::getenv("BITPANE_SCREEN");
    *by_default = opt.screen == nullptr && (env == nullptr || env[0] == '\0');
    if (opt.screen == nullptr) {
        // The message prints path even on failure, so screen_path has to leave a terminated string
        // there.
        if (const char *why = pc98::screen_path(path, size, false); why != nullptr) {
            std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
            return 9;
        }
        return 0;
    }
    // The >= keeps one byte for the terminator that strcpy adds: with a size of 100, the longest
    // path accepted has 99 characters.
    if (std::strlen(opt.screen) >= size) {
        std::fprintf(stderr, "bitpane-view: %s: path too long\n", opt.screen);
        return 9;
    }
    std::strcpy(path, opt.screen);
    return 0;
}

} // namespace view
