/*
 * Turns a screen file image into RGB bytes, three for each dot, by combining one bit each of the
 * blue, red and green planes; the fourth plane is not read.
 */
#include "frame.hpp"

#include <cstring>

namespace view {

namespace {

// The default digital palette: code = B + 2 R + 4 G, each channel off or full.
struct Rgb {
    unsigned char r, g, b;
};
constexpr Rgb kPalette[8] = {
    {0, 0, 0},   {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
    {0, 255, 0}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255},
};

} // namespace

void render(const unsigned char *screen, unsigned char *rgb) {
    if (screen[pc98::kDisplayByte] == 0) {
        std::memset(rgb, 0, kRgbBytes);
        return;
    }
    const unsigned char *blue = screen + pc98::kPlaneBase;
    const unsigned char *red = blue + pc98::kPlaneWindow;
    const unsigned char *green = red + pc98::kPlaneWindow;
    constexpr std::size_t kBytes = std::size_t{kWidth} / 8 * kHeight;
    for (std::size_t o = 0; o < kBytes; ++o) {
        // Shifted here so that the masks below pick bits 1 and 2 of the code: red 0x80 becomes
        // 0x100, and >> 7 gives 2, full red.
        unsigned b = blue[o], r = red[o] << 1, g = green[o] << 2;
        for (int bit = 7; bit >= 0; --bit) {
            const Rgb &c = kPalette[((b >> bit) & 1) | ((r >> bit) & 2) | ((g >> bit) & 4)];
            rgb[0] = c.r;
            rgb[1] = c.g;
            rgb[2] = c.b;
            rgb += 3;
        }
    }
}

} // namespace view
