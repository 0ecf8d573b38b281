#include "bitmap/xbm_writer.hpp"

#include "bitmap/filename.hpp"
#include "screen/messages.hpp"
#include "screen/planes.hpp"

#include <cstdio>
#include <cstring>

namespace bitpane {

static const char kHexDigit[] = "0123456789abcdef";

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
    char data[80];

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
    // a blank or, after every twelfth, a line break. A line is put together
    // in data (76 bytes at most) and written whole.
    const unsigned char *green = vram_plane(2); // taken once, not per byte
    std::size_t used = 0;
    std::int16_t counter = 0;
    for (std::int16_t loop2 = 0; loop2 < size_y; ++loop2) {
        for (std::int16_t loop1 = 0; loop1 < size_x; ++loop1) {
            std::uint8_t bytedata = reverse_byte(green[loop2 * 80 + loop1]);
            char *value = data + used;
            value[0] = '0';
            value[1] = 'x';
            value[2] = kHexDigit[bytedata >> 4];
            value[3] = kHexDigit[bytedata & 15];
            used += 4;
            if (loop2 == size_y - 1 && loop1 == size_x - 1) {
                memcpy(data + used, "};", 2);
                used += 2;
            } else {
                data[used++] = ',';
            }
            if (++counter > 11) {
                memcpy(data + used, "\n   ", 4);
                write_piece(data, used + 4);
                used = 0;
                counter = 0;
            } else {
                data[used++] = ' ';
            }
        }
    }
    if (used > 0) write_piece(data, used);

    if (dos::close(fd) != 0) {
        dos::unlink(OpenFilename); // what was written did not all reach the disk
        disp_errmess(2);
    }
    disp_infomess(1);
    disp_vram(1);
}

} // namespace bitpane
