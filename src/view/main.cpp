// bitpane-view: the monitor of the host build. Shows the screen file that
// bitpane draws into, in a window or as a PNG file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frame.hpp"
#include "pc98/screen_file.hpp"
#include "png_out.hpp"
#include "window.hpp"

namespace {

const char kUsage[] = "usage: bitpane-view [--screen FILE] [--scale N]\n"
                      "       bitpane-view [--screen FILE] --png FILE\n"
                      "Shows bitpane's graphics screen in a window that follows it,\n"
                      "or writes what the monitor shows now to a PNG file.\n"
                      "  --png FILE     write a 640 x 400 PNG picture to FILE and exit\n"
                      "  --scale N      enlarge the window N times, 1 to 4 (default 1)\n"
                      "  --screen FILE  the screen file (default: $BITPANE_SCREEN, else\n"
                      "                 $XDG_STATE_HOME/bitpane/screen)\n"
                      "  --help         show this text\n"
                      "Escape or q closes the window.\n";

int usage_error(const char *what, const char *arg) {
    std::fprintf(stderr, "bitpane-view: %s%s\n%s", what, arg, kUsage);
    return 2;
}

struct Options {
    const char *png = nullptr;
    const char *screen = nullptr;
    int scale = 1;
    bool help = false;
};

// Takes "--name VALUE" and "--name=VALUE". Returns nullptr if argv[*i] is
// some other option, and sets *missing when the value is not there.
const char *value_of(const char *name, int argc, char **argv, int *i, bool *missing) {
    std::size_t n = std::strlen(name);
    const char *arg = argv[*i];
    if (std::strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    if (arg[n] != '\0') return nullptr;
    if (*i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++*i];
}

// Returns 0 if the options are good, else the exit status.
int parse(int argc, char **argv, Options *opt) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool missing = false;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            opt->help = true;
        } else if (const char *png = value_of("--png", argc, argv, &i, &missing)) {
            if (*png == '\0') return usage_error("--png needs a file name", "");
            opt->png = png;
        } else if (const char *screen = value_of("--screen", argc, argv, &i, &missing)) {
            if (*screen == '\0') return usage_error("--screen needs a file name", "");
            opt->screen = screen;
        } else if (const char *scale = value_of("--scale", argc, argv, &i, &missing)) {
            if (scale[0] < '1' || scale[0] > '4' || scale[1] != '\0')
                return usage_error("--scale takes 1 to 4, not ", scale);
            opt->scale = scale[0] - '0';
        } else if (missing) {
            return usage_error("missing value for ", arg);
        } else {
            return usage_error("unknown argument ", arg);
        }
    }
    return 0;
}

int write_picture(const char *path, const char *file) {
    unsigned char *mapped = nullptr;
    if (const char *why = pc98::map_screen(path, false, &mapped); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
        return 9;
    }
    auto copy = std::make_unique<unsigned char[]>(pc98::kScreenFileSize);
    auto rgb = std::make_unique<unsigned char[]>(view::kRgbBytes);
    bool changed = false;
    if (!view::fetch(mapped, copy.get(), &changed)) {
        std::fprintf(stderr, "bitpane-view: %s: screen file changed size\n", path);
        return 9;
    }
    view::render(copy.get(), rgb.get());
    if (const char *why = view::write_png(file, rgb.get()); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", file, why);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    if (int status = parse(argc, argv, &opt); status != 0) return status;
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    char path[pc98::kPathMax];
    if (opt.screen != nullptr) {
        if (std::strlen(opt.screen) >= sizeof path) {
            std::fprintf(stderr, "bitpane-view: %s: path too long\n", opt.screen);
            return 9;
        }
        std::strcpy(path, opt.screen);
    } else if (const char *why = pc98::screen_path(path, sizeof path, false); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
        return 9;
    }
    if (opt.png != nullptr) return write_picture(path, opt.png);
#ifdef BITPANE_VIEW_WINDOW
    return view::run_window(path, opt.scale);
#else
    std::fputs("bitpane-view: cannot open a window: built without one (use --png FILE)\n", stderr);
    return 1;
#endif
}
