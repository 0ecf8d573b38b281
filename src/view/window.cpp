#include "window.hpp"

#include <cstdio>
#include <cstring>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "frame.hpp"
#include "read_screen.hpp"
#include "watch.hpp"

namespace view {

namespace {

// How often the screen is looked at while nothing else happens: about the
// monitor's rate; a look is a compare of 96 KB with the mapping.
constexpr int kPollMs = 16;

int screen_error(const char *path, const char *why) {
    std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
    return 9;
}

struct Window {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    Shape shape;

    ~Window() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // The texture has the window's size and is filled by shape_row, so the
    // window shows the very pixels that --png writes.
    bool open(Shape s) {
        shape = s;
        window = SDL_CreateWindow("bitpane-view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  width_of(shape), height_of(shape), 0);
        if (window == nullptr) return false;
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) return false;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                    width_of(shape), height_of(shape));
        return texture != nullptr;
    }

    // The texture is filled again each time: after a lost device or an
    // expose, what the renderer held may be gone.
    void show(const unsigned char *rgb) {
        void *pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            auto *row = static_cast<unsigned char *>(pixels);
            for (int r = 0; r < height_of(shape); ++r, row += pitch) shape_row(rgb, shape, r, row);
            SDL_UnlockTexture(texture);
        }
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
};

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

bool wants_quit(const SDL_Event &event) {
    if (event.type == SDL_QUIT) return true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return event.type == SDL_KEYDOWN &&
           (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q);
}

bool wants_redraw(const SDL_Event &event) {
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET)
        return true;
    return event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                             event.window.event == SDL_WINDOWEVENT_SHOWN);
}

unsigned char g_fresh[kShownEnd];
unsigned char g_rgb[kRgbBytes];

} // namespace

int run_window(const char *path, int fd, unsigned char *frame, Shape shape) {
    // A viewer left open should not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The picture changes seldom and is shaped by the viewer itself, so the
    // software renderer only copies it, without loading a GL stack and its
    // threads; nor is GL wanted behind the window's surface. The same
    // variables in the environment still win.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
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
    if (!win.open(shape)) {
        std::fprintf(stderr, "bitpane-view: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    const unsigned char *mapped = nullptr;
    if (const char *why = watch_screen(fd, &mapped); why != nullptr) return screen_error(path, why);
    render(frame, g_rgb);
    win.show(g_rgb);
    for (;;) {
        bool redraw = false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kPollMs)) {
            do {
                if (wants_quit(event)) return 0;
                redraw = redraw || wants_redraw(event);
            } while (SDL_PollEvent(&event));
        }
        // The size is looked at first so that a file cut short between two
        // looks is reported as such; one cut during the look faults there.
        if (const char *why = check_screen(fd); why != nullptr) return screen_error(path, why);
        int look = differs(mapped, frame);
        if (look < 0) return screen_error(path, "screen file changed size");
        // What is shown comes from a read, which also checks the header.
        if (look > 0) {
            if (const char *why = read_screen(fd, g_fresh); why != nullptr)
                return screen_error(path, why);
        }
        bool changed = look > 0 && std::memcmp(g_fresh, frame, kShownEnd) != 0;
        if (changed) {
            std::memcpy(frame, g_fresh, kShownEnd);
            render(frame, g_rgb);
        }
        if (changed || redraw) win.show(g_rgb);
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
