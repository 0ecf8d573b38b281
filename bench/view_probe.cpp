// Times how long bitpane-view takes to show a change: stores a new picture
// into the mapped screen file as a run does, then reads the window back with
// XGetImage until its last dot has the new colour.
//
// usage: view_probe SCREEN WINDOW_ID CHANGES
// Prints one latency per change in milliseconds, one a line.
#include "support/screen_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The whole screen in one colour code, plane by plane, as a load stores it.
void fill(unsigned char *screen, int code) {
    for (int p = 0; p < 3; ++p)
        std::memset(screen + ScreenImage::offset(p, 0), (code >> p & 1) ? 0xff : 0,
                    ScreenImage::kVisible);
}

unsigned long rgb_of(int code) {
    return (code & 2 ? 0xff0000ul : 0) | (code & 4 ? 0xff00ul : 0) | (code & 1 ? 0xfful : 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: view_probe SCREEN WINDOW_ID CHANGES\n", stderr);
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    void *map = fd < 0
                    ? MAP_FAILED
                    : mmap(nullptr, ScreenImage::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::perror(argv[1]);
        return 1;
    }
    auto *screen = static_cast<unsigned char *>(map);
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("view_probe: cannot open the display\n", stderr);
        return 1;
    }
    Window window = std::strtoul(argv[2], nullptr, 0);
    int changes = std::atoi(argv[3]);
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0) return 1;
    // The last dot of the picture: the window's own, or, with black borders
    // round the picture (a window of another shape, full screen), the last
    // one inside them, where the picture is as large as fits.
    int x = attrs.width - 1, y = attrs.height - 1;
    if (attrs.width * 400 > attrs.height * 640)
        x = (attrs.width + attrs.height * 640 / 400) / 2 - 2;
    else if (attrs.width * 400 < attrs.height * 640)
        y = (attrs.height + attrs.width * 400 / 640) / 2 - 2;
    // Changes fall at random points of the viewer's polling.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pause_us(0, 20000);
    for (int i = 0; i < changes; ++i) {
        int code = i % 2 == 0 ? 7 : 1;
        fill(screen, code);
        double stored = now_ms();
        for (;;) {
            XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
            bool shown = image != nullptr && (XGetPixel(image, 0, 0) & 0xffffff) == rgb_of(code);
            if (image != nullptr) XDestroyImage(image);
            if (shown) break;
            if (now_ms() - stored > 5000) {
                std::fprintf(stderr, "view_probe: change %d not shown after 5 s\n", i);
                return 1;
            }
            usleep(100);
        }
        std::printf("%.3f\n", now_ms() - stored);
        usleep(static_cast<useconds_t>(pause_us(rng)));
    }
    XCloseDisplay(display);
    return 0;
}
