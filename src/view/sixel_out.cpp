/*
 * Sends the shaped picture to a descriptor as sixel graphics. Each row goes through shape_row and
 * is packed into one palette index per pixel; libsixel then encodes the whole image and passes its
 * output to put. The buffers are static, so calls must not overlap.
 */
#include "sixel_out.hpp"

#include <cstring>
#include <sixel.h>

#include "common/write_all.hpp"
#include "frame.hpp"

namespace view {

namespace {

constexpr int kColours = 8;
// At scale 4 with aspect this is 2560 x 1920, or 4915200 pixels.
constexpr std::size_t kMaxPixels = std::size_t{kWidth} * kMaxScale * (kHeight * 6 / 5) * kMaxScale;

// The image as palette indexes, the colour codes themselves (B 1, R 2,
// G 4): the sixel palette is the monitor's own eight colours, nothing is
// quantized or dithered.
unsigned char g_pixels[kMaxPixels];
unsigned char g_row[std::size_t{kWidth} * kMaxScale * 3];
unsigned char g_palette[kColours * 3];
// The errno of put's latest write, kept here because libsixel is only told -1.
int g_errno = 0;

int put(char *data, int size, void *priv) {
    g_errno = bitpane::write_all(*static_cast<int *>(priv), data, static_cast<std::size_t>(size));
    return g_errno == 0 ? 0 : -1;
}

} // namespace

const char *write_sixel_to(int fd, const unsigned char *rgb, Shape shape) {
    int width = width_of(shape), height = height_of(shape);
    unsigned char *pixel = g_pixels;
    for (int r = 0; r < height; ++r) {
        shape_row(rgb, shape, r, g_row);
        // Picks one bit from each channel, which relies on channels being 0 or 255: yellow (255,
        // 255, 0) gives 0 | 2 | 4 = 6, and entry 6 of the palette below is yellow again.
        for (const unsigned char *p = g_row; p < g_row + std::size_t{3} * width; p += 3)
            *pixel++ = static_cast<unsigned char>((p[2] & 1) | (p[0] & 2) | (p[1] & 4));
    }
    for (int code = 0; code < kColours; ++code) {
        g_palette[code * 3] = code & 2 ? 255 : 0;
        g_palette[code * 3 + 1] = code & 4 ? 255 : 0;
        g_palette[code * 3 + 2] = code & 1 ? 255 : 0;
    }
    g_errno = 0;
    sixel_output_t *output = nullptr;
    sixel_dither_t *dither = nullptr;
    SIXELSTATUS status = sixel_output_new(&output, put, &fd, nullptr);
    if (SIXEL_SUCCEEDED(status)) status = sixel_dither_new(&dither, kColours, nullptr);
    if (SIXEL_SUCCEEDED(status)) {
        sixel_dither_set_palette(dither, g_palette);
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        status = sixel_encode(g_pixels, width, height, 8, dither, output);
    }
    // Either pointer is still null if its creation failed or was not reached.
    if (dither != nullptr) sixel_dither_unref(dither);
    if (output != nullptr) sixel_output_unref(output);
    // A write error is reported first, as it names the cause more closely than the library's
    // status.
    if (g_errno != 0) return std::strerror(g_errno);
    return SIXEL_SUCCEEDED(status) ? nullptr : sixel_helper_format_error(status);
}

} // namespace view
