// Takes a screenshot of a fixed picture as F12 in the window takes it, with
// no window around it, and prints the title the window would show: for the
// tests of where screenshots go. The one argument is the scale.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.hpp"
#include "screenshot.hpp"

namespace {

unsigned char g_rgb[view::kRgbBytes];

} // namespace

int main(int argc, char **argv) {
    for (std::size_t i = 0; i < sizeof g_rgb; ++i) g_rgb[i] = (i / 3 + i / 1920) % 2 != 0 ? 255 : 0;
    view::Shape shape;
    if (argc > 1) shape.scale = std::atoi(argv[1]);
    char title[512];
    view::screenshot(g_rgb, shape, title, sizeof title);
    std::puts(title);
    return std::strncmp(title, "bitpane-view: wrote ", 20) == 0 ? 0 : 1;
}
