#include "window.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "frame.hpp"
#include "pc98/screen_file.hpp"

namespace view {

namespace {

// How often the screen is looked at while nothing else happens: about the
// monitor's rate, and a look costs only a compare of 96 KB.
constexpr int kPollMs = 16;

int screen_error(const char *path, const char *why) {
    std::fprintf(stderr, "bitpane-view: %s: %s\n", path, why);
    return 9;
}

struct Window {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;

    ~Window() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    bool open(int scale) {
        window = SDL_CreateWindow("bitpane-view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  kWidth * scale, kHeight * scale, 0);
        if (window == nullptr) return false;
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) return false;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                    kWidth, kHeight);
        return texture != nullptr;
    }

    // The texture is uploaded again each time: after a lost device or an
    // expose, what the renderer held may be gone.
    void show(const unsigned char *rgb) {
        SDL_UpdateTexture(texture, nullptr, rgb, kWidth * 3);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
};

struct Mapping {
    int fd = -1;
    unsigned char *screen = nullptr;
    ~Mapping() {
        if (screen != nullptr) munmap(screen, pc98::kScreenFileSize);
        if (fd >= 0) close(fd);
    }
};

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

} // namespace

int run_window(const char *path, int scale) {
    // A viewer left open should not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The picture changes seldom and is scaled by whole factors, which the
    // software renderer does exactly, without loading a GL stack and its
    // threads; nor is GL wanted behind the window's surface. The same
    // variables in the environment still win.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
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
    Mapping map;
    // The descriptor outlives the mapping's own so that a deleted or resized
    // file can be noticed with fstat; it is opened first, so a file replaced
    // meanwhile shows up as deleted rather than being missed.
    map.fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    int open_errno = errno;
    if (const char *why = pc98::map_screen(path, false, &map.screen); why != nullptr)
        return screen_error(path, why);
    if (map.fd < 0) return screen_error(path, std::strerror(open_errno));
    if (!win.open(scale)) {
        std::fprintf(stderr, "bitpane-view: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }

    auto copy = std::make_unique<unsigned char[]>(pc98::kScreenFileSize);
    auto rgb = std::make_unique<unsigned char[]>(kRgbBytes);
    bool first = true;
    for (;;) {
        bool redraw = false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kPollMs)) {
            do {
                if (wants_quit(event)) return 0;
                redraw = redraw || wants_redraw(event);
            } while (SDL_PollEvent(&event));
        }
        struct stat st;
        if (fstat(map.fd, &st) != 0) return screen_error(path, std::strerror(errno));
        if (st.st_nlink == 0) return screen_error(path, "screen file was deleted");
        if (st.st_size != static_cast<off_t>(pc98::kScreenFileSize))
            return screen_error(path, "screen file changed size");
        bool changed = false;
        if (!view::fetch(map.screen, copy.get(), &changed))
            return screen_error(path, "screen file changed size");
        if (changed || first) render(copy.get(), rgb.get());
        if (changed || first || redraw) win.show(rgb.get());
        first = false;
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
