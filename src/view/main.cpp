// bitpane-view: the monitor of the host build. Shows the screen file that
// bitpane draws into, in a window, as a PNG file or as sixel graphics.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "frame.hpp"
#include "options.hpp"
#include "pc98/screen_file.hpp"
#include "png_out.hpp"
#include "read_screen.hpp"
#include "sixel_out.hpp"
#include "target_file.hpp"
#include "window.hpp"

namespace {

unsigned char g_frame[view::kShownEnd];
unsigned char g_rgb[view::kRgbBytes];

// Why the picture cannot go where the options send it, or nullptr. Asked
// before anything is opened, so that a descriptor the caller closed is not
// mistaken for one the viewer opened.
const char *check_target(const view::Options &opt, const char **name) {
    if (opt.sixel) {
        *name = "--sixel";
#ifdef BITPANE_VIEW_SIXEL
        return view::check_descriptor(STDOUT_FILENO, true);
#else
        return "not in this build, which was made without libsixel (use --png FILE)";
#endif
    }
    *name = opt.png;
    if (opt.png == nullptr) return nullptr;
    int fd = view::descriptor_named(opt.png);
    return fd < 0 ? nullptr : view::check_descriptor(fd, false);
}

#ifdef BITPANE_VIEW_SIXEL
const char *write_sixel(const struct stat &screen, view::Shape shape) {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) return std::strerror(errno);
    if (pc98::same_file(st, screen))
        return "standard output is the screen file; it is not written over";
    return view::write_sixel_to(STDOUT_FILENO, g_rgb, shape);
}
#endif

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
    const char *name = nullptr;
    if (const char *why = check_target(opt, &name); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", name, why);
        return 1;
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
    if (opt.png == nullptr && !opt.sixel) {
#ifdef BITPANE_VIEW_WINDOW
        // The window is a monitor: it opens whether or not there is a screen.
        return view::run_window(path, opt.shape, opt.fullscreen);
#else
        std::fputs("bitpane-view: cannot open a window: built without one (use --png FILE)\n",
                   stderr);
        return 1;
#endif
    }
    int fd = -1;
    struct stat screen;
    if (const char *why = view::open_screen(path, g_frame, &fd, &screen); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
        return 9;
    }
    if (const char *why = view::read_settled(fd, g_frame); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
        return 9;
    }
    view::render(g_frame, g_rgb);
    if (opt.png != nullptr) {
        const unsigned char *png = nullptr;
        std::size_t size = 0;
        const char *why = view::encode_png(g_rgb, opt.shape, &png, &size);
        if (why == nullptr) why = view::write_target(opt.png, png, size, screen);
        if (why != nullptr) {
            std::fprintf(stderr, "bitpane-view: %s: %s\n", opt.png, why);
            return 1;
        }
        return 0;
    }
#ifdef BITPANE_VIEW_SIXEL
    if (const char *why = write_sixel(screen, opt.shape); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: --sixel: %s\n", why);
        return 1;
    }
#endif
    return 0;
}
