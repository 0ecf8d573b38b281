#include "bitmap/xbm_writer.hpp"

#include "bitmap/filename.hpp"
#include "screen/messages.hpp"
#include "screen/planes.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bitpane {

// The text of each value with the comma and blank after it, "0xHH, ",
// indexed by the plane byte it comes from: one lookup turns a byte of plane G
// into its text. Eight bytes an entry, so that one is copied as a word.
struct ValueTextTable {
    char text[256][8];
    constexpr ValueTextTable() : text() {
        const char digits[] = "0123456789abcdef";
        for (int plane_byte = 0; plane_byte < 256; ++plane_byte) {
            std::uint8_t v = kReversed.byte[plane_byte];
            const char value[8] = {'0', 'x', digits[v >> 4], digits[v & 15], ',', ' ', 0, 0};
            for (int i = 0; i < 8; ++i) text[plane_byte][i] = value[i];
        }
    }
};
static constexpr ValueTextTable kValueText;

void CheckSavesize(std::int16_t size_x, std::int16_t size_y) {
    if (size_x < 1 || size_x > 80 || size_y < 1 || size_y > 400) disp_errmess(0);
}

// A failed or short write leaves no file behind.
static void write_failed() {
    dos::close(fd);
    dos::unlink(OpenFilename);
    disp_errmess(2);
}

static void write_piece(const char *data, std::size_t size) {
    if (dos::write(fd, data, static_cast<unsigned>(size)) != static_cast<int>(size)) write_failed();
}

void save_bitmapdata(const char *name, std::int16_t size_x, std::int16_t size_y) {
    char dummy[80];
    char data[1024]; // a dozen lines; more would take another page of memory

    size_x = static_cast<std::int16_t>(size_x / 8);
    disp_vram(0);
    CheckSavesize(size_x, size_y);
    OpenBitmapfile(name, 1);
    disp_infomess(0);
    delete_space(blk.fcb_name);

    snprintf(dummy, sizeof dummy, "%d", size_x * 8);
    write_piece(data, static_cast<std::size_t>(
                          snprintf(data, sizeof data, "#define %s_width %s\n", subname, dummy)));
    snprintf(dummy, sizeof dummy, "%d", size_y);
    write_piece(data, static_cast<std::size_t>(
                          snprintf(data, sizeof data, "#define %s_height %s\n", subname, dummy)));
    write_piece(data, static_cast<std::size_t>(
                          snprintf(data, sizeof data, "static char %s_bits[] = {\n   ", subname)));

    // Each value is "0x", two lower-case digits and "," or, last, "};", then
    // a blank or, after every twelfth, a line break. Whole lines are put
    // together in data and written a dozen at a time.
    const unsigned char *green = vram_plane(2);         // taken once, not per byte
    char *const full = data + sizeof data - 12 * 6 - 8; // room for a line and the end
    char *out = data;
    int counter = 12; // values still to go in this line
    for (std::int16_t loop2 = 0; loop2 < size_y; ++loop2) {
        const unsigned char *row = green + loop2 * 80;
        for (std::int16_t loop1 = 0; loop1 < size_x;) {
            if (out > full) {
                write_piece(data, static_cast<std::size_t>(out - data));
                out = data;
            }
            // Up to the end of the line or of the row, whichever comes first.
            int n = size_x - loop1 < counter ? size_x - loop1 : counter;
            for (const unsigned char *byte = row + loop1, *stop = byte + n; byte < stop; ++byte) {
                memcpy(out, kValueText.text[*byte], 8);
                out += 6;
            }
            loop1 = static_cast<std::int16_t>(loop1 + n);
            counter -= n;
            if (counter == 0) {
                memcpy(out - 1, "\n   ", 4);
                out += 3;
                counter = 12;
            }
        }
    }
    // The last value ends with "};" in place of its comma: its separator
    // moves on by one.
    char *comma = counter == 12 ? out - 5 : out - 2;
    memmove(comma + 2, comma + 1, static_cast<std::size_t>(out - comma - 1));
    memcpy(comma, "};", 2);
    write_piece(data, static_cast<std::size_t>(out + 1 - data));

    if (dos::close(fd) != 0) {
        dos::unlink(OpenFilename); // what was written did not all reach the disk
        disp_errmess(2);
    }
    disp_infomess(1);
    disp_vram(1);
}

} // namespace bitpane
