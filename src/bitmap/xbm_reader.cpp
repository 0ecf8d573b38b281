#include "bitmap/xbm_reader.hpp"

#include "bitmap/filename.hpp"
#include "common/atoi.hpp"
#include "msdos/dos.hpp"
#include "screen/messages.hpp"
#include "screen/planes.hpp"

#include <bit>
#include <cstring>

namespace bitpane {

static const char header[3][8] = {"_width", "_height", "static"}; // keywords by HeaderType
// The current line, of at most 799 characters and its NUL; the byte after
// it lets the two characters after an x at the very end be looked up as one.
static char buffer[800 + 1];
static char *bp;    // the scan position in it
static char *DataP; // where the keyword was found

// Value of one digit or letter (a to z and A to Z count 10 to 35), else -1.
static constexpr std::int8_t kDigitValue[256] = {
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

// The two characters after an x, the first in the low byte, as the plane
// byte of their value, when both are digits or letters and neither is an x:
// the next x is then not among them. Otherwise negative, and axtoi decides.
struct PairTable {
    std::int16_t plane_byte[65536];
    constexpr PairTable() : plane_byte() {
        for (int pair = 0; pair < 65536; ++pair) {
            int a = kDigitValue[pair & 0xFF], b = kDigitValue[pair >> 8];
            bool x = (pair & 0xFF) == 'x' || pair >> 8 == 'x';
            plane_byte[pair] = a < 0 || b < 0 || x ? -1 : kReversed.byte[(a * 16 + b) & 0xFF];
        }
    }
};
static constexpr PairTable kPair;

static std::int16_t pair_value(const char *digits) {
    return kPair.plane_byte[static_cast<unsigned char>(digits[0]) |
                            static_cast<unsigned char>(digits[1]) << 8];
}

// The first x at or after p, where at least 8 characters follow p. In the
// usual layout it is a few characters on: those 8 are looked at as one word,
// the first of them in its low byte (a byte of t is 0 where p has an x; the
// lowest marked byte is the first x) before strchr takes the rest of the
// line.
static char *next_x(char *p) {
    std::uint64_t word;
    memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::uint64_t t = word ^ 0x7878787878787878u;
    std::uint64_t marked = (t - 0x0101010101010101u) & ~t & 0x8080808080808080u;
    if (marked != 0) return p + std::countr_zero(marked) / 8;
    return strchr(p + 8, 'x');
}

static int read_line() {
    return dos::read_line(fp, buffer, sizeof buffer - 1);
}

static std::int16_t GetDatasize(int HeaderType) {
    do {
        if (read_line() < 0) disp_errmess(HeaderType == 2 ? 6 : 3);
        bp = buffer;
        DataP = strstr(bp, header[HeaderType]);
    } while (DataP == nullptr);
    if (HeaderType == 2) return 0;
    std::int16_t Datasize = atoi(DataP + strlen(header[HeaderType]));
    if (Datasize == 0) disp_errmess(3);
    return Datasize;
}

// Where the data of one load goes.
struct Load {
    std::int16_t pos_x, pos_y; // the picture's corner: byte column and row
    std::int16_t byte_width;
    std::int16_t x_count, y_count; // the byte column and the picture row being filled
    std::uint32_t datamax;         // bytes still expected
    int row_offset;                // of the screen row that y_count falls on, or -1
    // A line's end may end the load: y_count falls below the screen, or
    // datamax is 0 (a width of 0 bytes, before its first value).
    bool may_end;
    unsigned char *blue, *red, *green;
};

// Plane offset of the first byte of the screen row of picture row y_count,
// or -1 when it is not on the screen.
static int visible_row(std::int16_t y_count, std::int16_t pos_y) {
    auto row = static_cast<std::int16_t>(y_count + pos_y);
    return row >= 0 && row < 400 ? row * 80 : -1;
}

// The values from x_count on whose targets are all on the screen, or all
// off it, within one picture row and what is still expected: the counts and
// the screen row change only from one run to the next.
struct Run {
    unsigned char *blue, *red, *green; // just after the bytes of the run's last value
    std::ptrdiff_t k;                  // the next value's byte from there: -(values left)
    int length;
};

static unsigned char off_screen[256]; // where values off the screen go, a run at a time

static Run next_run(const Load &load) {
    // x_count counts in 16 bits: it wraps on its way to a negative width,
    // and comes back to a width of 0 bytes (-9 to -15 dots) after 65,536.
    int n = static_cast<std::uint16_t>(load.byte_width - load.x_count);
    if (n == 0) n = 65536;
    // datamax is 0 for such a width too: it counts down through 2^32 - 1.
    if (load.datamax != 0 && static_cast<std::uint32_t>(n) > load.datamax)
        n = static_cast<int>(load.datamax);
    // In 16 bits the sum would wrap only far from 0 to 79: |pos_x| <= 4096.
    int column = load.x_count + load.pos_x;
    if (load.row_offset >= 0 && column >= 0 && column < 80) {
        if (n > 80 - column) n = 80 - column;
        int end = load.row_offset + column + n;
        return {load.blue + end, load.red + end, load.green + end, -n, n};
    }
    if (load.row_offset >= 0) {
        // Left of the screen, or right of it until x_count wraps.
        int to_screen = static_cast<std::uint16_t>(-load.pos_x - load.x_count);
        if (n > to_screen) n = to_screen;
    }
    if (n > static_cast<int>(sizeof off_screen)) n = sizeof off_screen;
    unsigned char *end = off_screen + n;
    return {end, end, end, -n, n};
}

// Counts the values of a run when its last one is stored, and goes on with
// the next run: false when the picture is complete.
static bool next_run_after(Load &load, Run &run) {
    load.x_count = static_cast<std::int16_t>(load.x_count + run.length);
    if (load.x_count == load.byte_width) {
        load.x_count = 0;
        load.y_count = static_cast<std::int16_t>(load.y_count + 1);
        load.row_offset = visible_row(load.y_count, load.pos_y);
        load.may_end = static_cast<std::int16_t>(load.y_count + load.pos_y) >= 400;
    }
    load.datamax -= static_cast<std::uint32_t>(run.length);
    if (load.datamax == 0) return false;
    run = next_run(load);
    return true;
}

// After a line: whether the load goes on, with bytes still expected and
// the picture row on the screen or above it.
static bool next_line_wanted(const Load &load, const Run &run) {
    return load.datamax != static_cast<std::uint32_t>(run.length + run.k) &&
           static_cast<std::int16_t>(load.y_count + load.pos_y) < 400;
}

// The plane byte of a value that is not two characters without an x: one
// digit, or an x among the two, or none (message 1).
[[gnu::noinline, gnu::cold]] static std::int16_t other_value(char *p) {
    std::int16_t v = axtoi(p);
    if (v == -1) {
        bp = p;
        disp_errmess(1);
    }
    return reverse_byte(static_cast<std::uint8_t>(v));
}

// The values of the line in buffer into the planes, one after the other;
// length runs to the line's end or its first NUL. Returns whether the load
// goes on with another line.
static bool scan_line(Load &load, Run &run, int length) {
    char *p = buffer;
    // A value is read only with more than 7 characters from p on.
    if (length <= 7) {
        bp = p;
        return !load.may_end || next_line_wanted(load, run);
    }
    char *const last = buffer + length - 8;
    // The last from which two values are taken; p is never at buffer.
    char *const last_two = length > 13 ? last - 6 : buffer;
    Run r = run;
    bool more = true;
    while (p <= last) {
        // The writer begins its lines so.
        char *x = memcmp(p, "   0x", 5) == 0 ? p + 4 : next_x(p);
        if (x == nullptr) break;
        p = x + 1;
        std::int16_t t = pair_value(p);
        bool fast = t >= 0;
        if (!fast) [[unlikely]]
            t = other_value(p);
        r.blue[r.k] = static_cast<unsigned char>(t);
        r.red[r.k] = static_cast<unsigned char>(t);
        r.green[r.k] = static_cast<unsigned char>(t);
        if (++r.k == 0) [[unlikely]]
            if (!(more = next_run_after(load, r))) break;
        if (!fast) [[unlikely]]
            continue;
        // The characters after this x hold no x: when ", 0x" follows them,
        // the next x is five on, as the writer puts its values. Two at a
        // time while the line has room for both and the run for a third:
        // the last value of a run is taken on its own, which ends the run.
        for (;;) {
            while (p <= last_two && r.k <= -3 && memcmp(p + 2, ", 0x", 4) == 0 &&
                   memcmp(p + 8, ", 0x", 4) == 0) {
                std::int16_t t1 = pair_value(p + 6), t2 = pair_value(p + 12);
                if ((t1 | t2) < 0) break;
                p += 12;
                r.blue[r.k] = r.red[r.k] = r.green[r.k] = static_cast<unsigned char>(t1);
                r.blue[r.k + 1] = r.red[r.k + 1] = r.green[r.k + 1] =
                    static_cast<unsigned char>(t2);
                r.k += 2;
            }
            if (p > last || memcmp(p + 2, ", 0x", 4) != 0) break;
            t = pair_value(p + 6);
            if (t < 0) break;
            p += 6;
            r.blue[r.k] = r.red[r.k] = r.green[r.k] = static_cast<unsigned char>(t);
            if (++r.k == 0) [[unlikely]]
                if (!(more = next_run_after(load, r))) break;
        }
        if (!more) break;
    }
    run = r;
    bp = p;
    // The picture is complete, or row 399 is done with the line.
    return more && (!load.may_end || next_line_wanted(load, r));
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

    Load load = {.pos_x = pos_x,
                 .pos_y = pos_y,
                 .byte_width = byte_width,
                 .x_count = 0,
                 .y_count = 0,
                 .datamax = datamax,
                 .row_offset = visible_row(0, pos_y),
                 .may_end = pos_y >= 400 || datamax == 0,
                 .blue = vram_plane(0),
                 .red = vram_plane(1),
                 .green = vram_plane(2)};
    Run run = next_run(load);
    for (;;) {
        int length = read_line();
        if (length < 0) disp_errmess(6);
        if (!scan_line(load, run, length)) break;
    }
    dos::fclose(fp);
    fp = nullptr;
}

} // namespace bitpane
