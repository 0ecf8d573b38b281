// bitpane-view: the monitor of the host build. Shows the screen file that
// bitpane draws into, in a window or as a PNG file.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "frame.hpp"
#include "options.hpp"
#include "pc98/screen_file.hpp"
#include "png_out.hpp"
#include "read_screen.hpp"
#include "window.hpp"

namespace {

unsigned char g_frame[view::kShownEnd];
unsigned char g_rgb[view::kRgbBytes];

} // namespace

int main(int argc, char **argv) {
    // A reader that goes away or a file-size limit is a failed write,
    // reported like any other, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    view::Options opt;
    if (int status = view::parse_options(argc, argv, &opt); status != 0) return status;
    if (opt.help || opt.version) {
        std::fputs(opt.help ? view::kUsage : "bitpane-view " BITPANE_VERSION "\n", stdout);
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
    int fd = -1;
    struct stat screen;
    if (const char *why = view::open_screen(path, g_frame, &fd, &screen); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
        return 9;
    }
    if (opt.png != nullptr) {
        view::render(g_frame, g_rgb);
        if (const char *why = view::write_png(opt.png, g_rgb, opt.shape, screen); why != nullptr) {
            std::fprintf(stderr, "bitpane-view: %s: %s\n", opt.png, why);
            return 1;
        }
        return 0;
    }
#ifdef BITPANE_VIEW_WINDOW
    return view::run_window(path, fd, g_frame, opt.shape);
#else
    std::fputs("bitpane-view: cannot open a window: built without one (use --png FILE)\n", stderr);
    return 1;
#endif
}
