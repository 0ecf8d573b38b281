#include "png_out.hpp"

#include <cstdio>
#include <cstring>
#include <png.h>

#include "frame.hpp"

namespace view {

namespace {

// The largest picture: kMaxScale times 640 x 480. Its PNG is at most the
// filtered rows (a filter byte each) stored as deflate would store data it
// cannot shrink, in IDAT chunks of kIdat bytes, plus the chunks around them.
constexpr std::size_t kMaxRowBytes = std::size_t{kWidth} * kMaxScale * 3;
constexpr std::size_t kMaxRows = std::size_t{kHeight} * 6 / 5 * kMaxScale;
constexpr std::size_t kMaxRaw = kMaxRows * (1 + kMaxRowBytes);
// zlib's compressBound, for the window and memory level set below.
constexpr std::size_t kMaxDeflate =
    kMaxRaw + (kMaxRaw >> 12) + (kMaxRaw >> 14) + (kMaxRaw >> 25) + 13;
constexpr std::size_t kIdat = 8192;
constexpr std::size_t kChunk = 12; // length, type and CRC
constexpr std::size_t kMaxPng =
    8 + (kChunk + 13) + (kChunk + 1) + (kMaxDeflate / kIdat + 1) * (kChunk + kIdat) + kChunk;

// Static, as is all the program holds: what the encoder writes into, kept
// outside its frame because of setjmp.
unsigned char g_png[kMaxPng];
std::size_t g_size = 0;
char g_message[256];
unsigned char g_row[kMaxRowBytes];

void put(png_structp png, png_bytep data, png_size_t size) {
    if (size > sizeof g_png - g_size) {
        png_error(png, "the picture is larger than its buffer");
    }
    std::memcpy(g_png + g_size, data, size);
    g_size += size;
}

void flush(png_structp) {}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    std::snprintf(g_message, sizeof g_message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_image(png_structp png, png_infop info, const unsigned char *rgb, Shape shape) {
    png_set_write_fn(png, nullptr, put, flush);
    // The settings that kMaxPng was worked out for.
    png_set_compression_buffer_size(png, kIdat);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 8);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_of(shape)),
                 static_cast<png_uint_32>(height_of(shape)), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int r = 0; r < height_of(shape); ++r) {
        shape_row(rgb, shape, r, g_row);
        png_write_row(png, g_row);
    }
    png_write_end(png, nullptr);
}

} // namespace

const char *encode_png(const unsigned char *rgb, Shape shape, const unsigned char **data,
                       std::size_t *size) {
    g_size = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return "cannot start the PNG encoder";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot start the PNG encoder";
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return g_message;
    }
    write_image(png, info, rgb, shape);
    png_destroy_write_struct(&png, &info);
    *data = g_png;
    *size = g_size;
    return nullptr;
}

} // namespace view
