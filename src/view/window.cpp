#include "window.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "frame.hpp"
#include "read_screen.hpp"
#include "screenshot.hpp"
#include "watch.hpp"

namespace view {

namespace {

// How often the screen is looked at while nothing else happens: about the
// monitor's rate; a look is a compare of 96 KB with the mapping. For a
// while after a change, when more tend to follow (a run drawing, a slide
// show), it is looked at more often, so that the time to draw a large
// window does not add a frame to each change.
constexpr int kPollMs = 16;
constexpr int kBusyPollMs = 4;
constexpr Uint32 kBusyMs = 500;

unsigned char g_frame[kShownEnd];
unsigned char g_fresh[kShownEnd];
unsigned char g_rgb[kRgbBytes];
unsigned char g_row[std::size_t{kWidth} * kMaxScale * 3];

struct Window {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    Uint32 format = SDL_PIXELFORMAT_RGB888;
    Shape shape;

    ~Window() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // The texture has the picture's first size and is filled by shape_row,
    // so a window of that size shows the very pixels that --png writes. Any
    // other size is the renderer's: the logical size keeps the shape and
    // puts black borders round it.
    bool open(Shape s, int width, int height, bool fullscreen) {
        shape = s;
        Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window = SDL_CreateWindow("bitpane-view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  width, height, flags);
        if (window == nullptr) return false;
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) return false;
        // In the window's own format the renderer copies and scales rows
        // without a conversion per dot.
        Uint32 own = SDL_GetWindowPixelFormat(window);
        if (own != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(own) == 4 &&
            !SDL_ISPIXELFORMAT_ALPHA(own))
            format = own;
        texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width_of(shape),
                                    height_of(shape));
        if (texture == nullptr) return false;
        SDL_SetWindowMinimumSize(window, kWidth / 4, kHeight / 4);
        return SDL_RenderSetLogicalSize(renderer, width_of(shape), height_of(shape)) == 0;
    }

    // The texture is filled again each time: after a lost device or an
    // expose, what the renderer held may be gone. The borders are cleared
    // only with the whole window: a new picture covers the old one.
    void show(const unsigned char *rgb, bool whole) {
        void *pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            auto *row = static_cast<unsigned char *>(pixels);
            for (int r = 0; r < height_of(shape); ++r, row += pitch) {
                shape_row(rgb, shape, r, g_row);
                SDL_ConvertPixels(width_of(shape), 1, SDL_PIXELFORMAT_RGB24, g_row,
                                  width_of(shape) * 3, format, row, pitch);
            }
            SDL_UnlockTexture(texture);
        }
        if (whole) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer); // the whole window, borders too
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    void toggle_fullscreen() {
        bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
};

// The screen file at path, followed as a monitor follows its cable: while
// it is a screen file, it is open and mapped; otherwise why not is kept.
struct Follow {
    const char *path;
    int fd = -1;
    const unsigned char *mapped = nullptr;
    char why[pc98::kPathMax + 160] = "";
};

void drop(Follow &f) {
    if (f.mapped != nullptr) unwatch_screen(f.mapped);
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
    f.mapped = nullptr;
}

// Why the open screen file is no longer the one to show: gone, cut short or
// grown, or another file renamed over its name.
const char *left(const Follow &f) {
    if (const char *why = check_screen(f.fd); why != nullptr) return why;
    struct stat open_one, named;
    if (fstat(f.fd, &open_one) != 0) return std::strerror(errno);
    if (stat(f.path, &named) != 0) return std::strerror(errno);
    if (open_one.st_dev != named.st_dev || open_one.st_ino != named.st_ino)
        return "screen file was replaced";
    return nullptr;
}

// Opens the screen at path again. Returns true when what is shown changed:
// a picture now, or black for another reason than before.
bool take(Follow &f) {
    int fd = -1;
    struct stat st;
    // Opened again and again, a FIFO would let a writer that waits for a
    // reader through, only to find it gone; a device may do more on each
    // open. Only a regular file is opened.
    const char *why = nullptr;
    if (stat(f.path, &st) == 0 && !S_ISREG(st.st_mode)) why = "not a regular file";
    if (why == nullptr) why = open_screen(f.path, g_fresh, &fd, &st);
    if (why == nullptr) {
        why = watch_screen(fd, &f.mapped);
        if (why == nullptr) {
            f.fd = fd;
            f.why[0] = '\0';
            std::memcpy(g_frame, g_fresh, kShownEnd);
            render(g_frame, g_rgb);
            return true;
        }
        close(fd);
    }
    char now[sizeof f.why];
    std::snprintf(now, sizeof now, "%s: %s", f.path, why);
    if (std::strcmp(now, f.why) == 0) return false;
    std::memcpy(f.why, now, sizeof now);
    std::memset(g_rgb, 0, kRgbBytes);
    return true;
}

// One look at the screen. Returns true when what is shown changed.
bool follow(Follow &f) {
    if (f.fd < 0) return take(f);
    // The size is looked at first so that a file cut short between two
    // looks is seen as such; one cut during the look faults there.
    const char *why = left(f);
    int look = why == nullptr ? differs(f.mapped, g_frame) : 0;
    if (look < 0) why = "screen file changed size";
    // What is shown comes from a read, which also checks the header.
    if (look > 0) why = read_screen(f.fd, g_fresh);
    if (why == nullptr) {
        if (look == 0 || std::memcmp(g_fresh, g_frame, kShownEnd) == 0) return false;
        std::memcpy(g_frame, g_fresh, kShownEnd);
        render(g_frame, g_rgb);
        return true;
    }
    drop(f);
    // A file renamed over the name is shown at once.
    take(f);
    return true;
}

// libwayland prints a line of its own on standard error when it has no
// socket to look for, and SDL tries Wayland after X: with no display at all
// that line would come before ours. Where Wayland cannot be reached, SDL is
// given its list of drivers without it; a driver the user names still wins.
void skip_unreachable_wayland() {
    if (SDL_getenv("SDL_VIDEODRIVER") != nullptr || SDL_getenv("WAYLAND_SOCKET") != nullptr) return;
    const char *display = SDL_getenv("WAYLAND_DISPLAY");
    const char *runtime = SDL_getenv("XDG_RUNTIME_DIR");
    if ((display != nullptr && display[0] == '/') || (runtime != nullptr && runtime[0] == '/'))
        return;
    char drivers[256] = "";
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char *name = SDL_GetVideoDriver(i);
        if (std::strcmp(name, "wayland") == 0) continue;
        if (drivers[0] != '\0') SDL_strlcat(drivers, ",", sizeof drivers);
        SDL_strlcat(drivers, name, sizeof drivers);
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
}

// With no display SDL may fall back to a driver that draws nowhere, and the
// viewer would then wait for keys nobody can press. Such a driver is used
// only when the user names it in SDL_VIDEODRIVER.
bool on_a_display() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked != nullptr && SDL_strcasestr(asked, driver) != nullptr;
}

// The first size: the shape at its scale, at a smaller scale where the
// display cannot show that whole, and smaller still, same shape, on a
// display smaller than the picture itself.
Shape first_size(Shape shape, int *width, int *height) {
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        while (shape.scale > 1 && (width_of(shape) > usable.w || height_of(shape) > usable.h))
            --shape.scale;
    }
    *width = width_of(shape);
    *height = height_of(shape);
    if (usable.w > 0 && usable.h > 0 && (*width > usable.w || *height > usable.h)) {
        if (*width * usable.h > *height * usable.w) {
            *height = *height * usable.w / *width;
            *width = usable.w;
        } else {
            *width = *width * usable.h / *height;
            *height = usable.h;
        }
    }
    return shape;
}

bool wants_quit(const SDL_Event &event) {
    if (event.type == SDL_QUIT) return true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return event.type == SDL_KEYDOWN &&
           (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q);
}

bool wants_redraw(const SDL_Event &event) {
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET)
        return true;
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        return true;
    default:
        return false;
    }
}

// A key pressed, not held: a held F11 would flicker.
bool pressed(const SDL_Event &event, SDL_Keycode key) {
    return event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym == key;
}

bool wants_fullscreen_toggle(const SDL_Event &event) {
    return pressed(event, SDLK_F11) ||
           (pressed(event, SDLK_RETURN) && (event.key.keysym.mod & KMOD_ALT) != 0);
}

} // namespace

int run_window(const char *path, Shape shape, bool fullscreen) {
    // A viewer left open should not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The picture changes seldom and is shaped by the viewer itself, so the
    // software renderer only copies it, without loading a GL stack and its
    // threads; nor is GL wanted behind the window's surface. The same
    // variables in the environment still win.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Dots stay dots at any size, never blends of two colours.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "nearest", SDL_HINT_DEFAULT);
    skip_unreachable_wayland();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bitpane-view: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit(); // a failed start may have left D-Bus and the like set up
        return 1;
    }
    Window win;
    if (!on_a_display()) {
        std::fputs("bitpane-view: cannot open a window: no display (try --png FILE)\n", stderr);
        return 1;
    }
    int width = 0, height = 0;
    Shape first = first_size(shape, &width, &height);
    if (!win.open(first, width, height, fullscreen)) {
        std::fprintf(stderr, "bitpane-view: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    Follow screen{path};
    char title[sizeof screen.why + 16] = "";
    bool retitle = true;
    take(screen);
    win.show(g_rgb, true);
    Uint32 changed_at = SDL_GetTicks() - kBusyMs;
    for (;;) {
        if (retitle) {
            if (screen.fd >= 0)
                std::snprintf(title, sizeof title, "bitpane-view");
            else
                std::snprintf(title, sizeof title, "bitpane-view: %s", screen.why);
            SDL_SetWindowTitle(win.window, title);
            retitle = false;
        }
        bool redraw = false;
        SDL_Event event;
        // Not SDL_WaitEventTimeout: under X it wakes itself with a message
        // sent on a second connection, which can reach the window after it
        // was destroyed on a key that quits; SDL then ends the process on
        // that X error, with status 1.
        SDL_Delay(SDL_GetTicks() - changed_at < kBusyMs ? kBusyPollMs : kPollMs);
        while (SDL_PollEvent(&event)) {
            if (wants_quit(event)) return 0;
            redraw = redraw || wants_redraw(event);
            if (wants_fullscreen_toggle(event)) win.toggle_fullscreen();
            if (pressed(event, SDLK_F12)) {
                screenshot(g_rgb, shape, title, sizeof title);
                SDL_SetWindowTitle(win.window, title);
            }
        }
        bool was_shown = screen.fd >= 0;
        bool changed = follow(screen);
        if (changed) {
            retitle = retitle || was_shown != (screen.fd >= 0) || screen.fd < 0;
            changed_at = SDL_GetTicks();
        }
        if (changed || redraw) win.show(g_rgb, redraw);
    }
}

} // namespace view

// D-Bus, which SDL starts, keeps its global state until the process ends, by
// design; the leak checker of sanitized builds is told so.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BITPANE_VIEW_ASAN
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BITPANE_VIEW_ASAN)
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
// Keeps standard error to the viewer's own lines, which tests read.
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
#endif
