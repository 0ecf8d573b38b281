// bitpane-view: the monitor of the host build. Shows the screen file that
// bitpane draws into, in a window, as a PNG file or as sixel graphics.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "common/write_all.hpp"
#include "frame.hpp"
#include "options.hpp"
#include "pc98/screen_file.hpp"
#include "png_out.hpp"
#include "read_screen.hpp"
#include "sixel_out.hpp"
#include "target_file.hpp"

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

// Replaces this run with the window's program, found beside this one (the
// build tree) or where it is installed relative to it. Returns only when
// that failed, with the exit status.
int exec_window(char **argv) {
#ifdef BITPANE_VIEW_WINDOW
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "bitpane-view: cannot open a window: /proc/self/exe: %s\n",
                     std::strerror(n < 0 ? errno : ENOENT));
        return 1;
    }
    self[n] = '\0';
    char *slash = std::strrchr(self, '/');
    std::size_t dir = slash != nullptr ? static_cast<std::size_t>(slash - self) : 0;
    char window[PATH_MAX];
    int err = ENOENT;
    for (const char *place : {"/", "/" BITPANE_VIEW_WINDOW_FROM_BIN "/"}) {
        if (std::snprintf(window, sizeof window, "%.*s%sbitpane-view-window", static_cast<int>(dir),
                          self, place) >= static_cast<int>(sizeof window))
            continue;
        execv(window, argv);
        err = errno;
        if (err != ENOENT) break;
    }
    std::fprintf(stderr, "bitpane-view: cannot open a window: %s: %s\n", window,
                 std::strerror(err));
    return 1;
#else
    (void)argv;
    std::fputs("bitpane-view: cannot open a window: built without one (use --png FILE)\n", stderr);
    return 1;
#endif
}

} // namespace

int main(int argc, char **argv) {
    view::Options opt;
    if (int status = view::parse_options(argc, argv, &opt); status != 0) return status;
    if (opt.help || opt.version) {
        const char *text = opt.help ? view::kUsage : "bitpane-view " BITPANE_VERSION "\n";
        const char *why = view::check_descriptor(STDOUT_FILENO, true);
        if (why == nullptr)
            if (int err = bitpane::write_all(STDOUT_FILENO, text, std::strlen(text)); err != 0)
                why = std::strerror(err);
        if (why == nullptr) return 0;
        std::fprintf(stderr, "bitpane-view: %s: %s\n", opt.help ? "--help" : "--version", why);
        return 1;
    }
    // The window is a program of its own, so that a picture written here
    // loads no video stack. It gets the command line and the signals as
    // they came.
    if (opt.png == nullptr && !opt.sixel) return exec_window(argv);
    // A file-size limit is a failed write, reported like any other, and the
    // file being replaced is left as it was. A reader that goes away ends
    // the run by SIGPIPE, quietly, as it ends cat.
    std::signal(SIGXFSZ, SIG_IGN);
    const char *name = nullptr;
    if (const char *why = check_target(opt, &name); why != nullptr) {
        std::fprintf(stderr, "bitpane-view: %s: %s\n", name, why);
        return 1;
    }
    char path[pc98::kPathMax];
    bool by_default = false;
    if (int status = view::find_screen(opt, path, sizeof path, &by_default); status != 0)
        return status;
    view::screen_at_default_place(by_default);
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
