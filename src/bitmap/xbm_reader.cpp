#include "bitmap/xbm_reader.hpp"

#include "bitmap/filename.hpp"
#include "bitmap/xbm_fast_scan.hpp"
#include "common/atoi.hpp"
#include "msdos/dos.hpp"
#include "screen/messages.hpp"
#include "screen/planes.hpp"

#include <bit>
#include <cstring>

namespace bitpane {

static const char header[3][8] = {"_width", "_height", "static"}; // keywords by HeaderType
static char buffer[kLineSize];                                    // the current line
static char *bp;                                                  // the scan position in it
static char *DataP;                                               // where the keyword was found

// Value of one digit or letter (a to z and A to Z count 10 to 35), else -1.
static const std::int8_t kDigitValue[256] = {
#define R10(v) v, v, v, v, v, v, v, v, v, v
    R10(-1), R10(-1), R10(-1), R10(-1), -1,      -1,      -1,      -1,      -1,      -1,
    -1,      -1, // 00h-2Fh
    0,       1,       2,       3,       4,       5,       6,       7,       8,       9,
    -1,      -1,      -1,      -1,      -1,      -1, // '0'-'?'
    -1,      10,      11,      12,      13,      14,      15,      16,      17,      18,
    19,      20,      21,      22,      23,      24, // '@'-'O'
    25,      26,      27,      28,      29,      30,      31,      32,      33,      34,
    35,      -1,      -1,      -1,      -1,      -1, // 'P'-'_'
    -1,      10,      11,      12,      13,      14,      15,      16,      17,      18,
    19,      20,      21,      22,      23,      24, // '`'-'o'
    25,      26,      27,      28,      29,      30,      31,      32,      33,      34,
    35,      -1,      -1,      -1,      -1,      -1, // 'p'-7Fh
    R10(-1), R10(-1), R10(-1), R10(-1), R10(-1), R10(-1), R10(-1), R10(-1), R10(-1), R10(-1),
    R10(-1), R10(-1), -1,      -1,      -1,      -1,      -1,      -1,      -1,      -1, // 80h-FFh
#undef R10
};

std::int16_t xtoi(char data) {
    return kDigitValue[static_cast<unsigned char>(data)];
}

std::int16_t axtoi(const char *data) {
    std::int16_t a = xtoi(data[0]);
    if (a == -1) return -1;
    std::int16_t b = xtoi(data[1]);
    if (b == -1) return a;
    return static_cast<std::int16_t>(a * 16 + b);
}

// The first x at or after p, where at least 8 characters follow p. In the
// usual layout it is a few characters on: those 8 are looked at as one word
// (a byte of t is 0 where p has an x; the lowest marked byte is the first x)
// before strchr takes the rest of the line.
static char *next_x(char *p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        memcpy(&word, p, sizeof word);
        std::uint64_t t = word ^ 0x7878787878787878u;
        std::uint64_t marked = (t - 0x0101010101010101u) & ~t & 0x8080808080808080u;
        if (marked != 0) return p + std::countr_zero(marked) / 8;
    } else {
        for (int i = 0; i < 8; ++i)
            if (p[i] == 'x') return p + i;
    }
    return strchr(p + 8, 'x');
}

static int read_line() {
    bp = buffer;
    return dos::read_line(fp, buffer, sizeof buffer);
}

static std::int16_t GetDatasize(int HeaderType) {
    do {
        if (read_line() < 0) disp_errmess(HeaderType == 2 ? 6 : 3);
        DataP = strstr(bp, header[HeaderType]);
    } while (DataP == nullptr);
    if (HeaderType == 2) return 0;
    std::int16_t Datasize = atoi(DataP + strlen(header[HeaderType]));
    if (Datasize == 0) disp_errmess(3);
    return Datasize;
}

// The rest of the line in buffer from the scan position bp, one value at a
// time: the reference that the fast scan must agree with. Returns whether
// the load goes on with another line.
static bool scan_line(LoadState &load, const char *end) {
    for (;;) {
        // A value needs more than 7 characters from just after the last x.
        if (end - bp <= 7) break;
        char *x = next_x(bp);
        if (x == nullptr) break;
        bp = x + 1;
        std::int16_t v = axtoi(bp);
        if (v == -1) disp_errmess(1);
        auto bytedata = static_cast<std::uint8_t>(v);

        // In 16 bits the sum would wrap only far from 0 to 79: |pos_x| <= 4096.
        int column = load.x_count + load.pos_x;
        if (load.row_offset >= 0 && static_cast<unsigned>(column) < 80) {
            int offset = load.row_offset + column;
            std::uint8_t plane_byte = reverse_byte(bytedata);
            load.blue[offset] = plane_byte;
            load.red[offset] = plane_byte;
            load.green[offset] = plane_byte;
        }
        count_values(load, 1);
        if (load.datamax == 0) return false; // the picture is complete
    }
    return next_line_wanted(load);
}

void load_bitmapdata(const char *name, std::int16_t pos_x, std::int16_t pos_y) {
    pos_x = static_cast<std::int16_t>(pos_x / 8);
    crt_init();
    OpenBitmapfile(name, 0);
    disp_vram(1);

    std::int16_t size_x = GetDatasize(0);
    auto byte_width = static_cast<std::int16_t>(size_x / 8 + (size_x % 8 != 0 ? 1 : 0));
    if (size_x > 640)
        pos_x = 0;
    else if (byte_width + pos_x > 80)
        pos_x = static_cast<std::int16_t>(80 - byte_width);

    std::int16_t size_y = GetDatasize(1);
    if (size_y > 400)
        pos_y = 0;
    else if (pos_y + size_y > 400)
        pos_y = static_cast<std::int16_t>(400 - size_y);

    auto datamax = static_cast<std::uint32_t>(static_cast<std::int32_t>(byte_width) * size_y);
    GetDatasize(2);

    LoadState load = {.pos_x = pos_x,
                      .pos_y = pos_y,
                      .byte_width = byte_width,
                      .x_count = 0,
                      .y_count = 0,
                      .datamax = datamax,
                      .row_offset = visible_row(0, pos_y),
                      .blue = vram_plane(0),
                      .red = vram_plane(1),
                      .green = vram_plane(2)};
    for (;;) {
        int from = skip_fast_scan ? 0 : scan_ahead(load);
        if (from < 0) break;
        int length = read_line();
        if (length < 0) disp_errmess(6);
        bp += from;
        if (!scan_line(load, buffer + length)) break;
    }
    fclose(fp);
    fp = nullptr;
}

} // namespace bitpane
