#include "bitmap/xbm_reader.hpp"

#include "bitmap/filename.hpp"
#include "common/atoi.hpp"
#include "msdos/dos.hpp"
#include "screen/messages.hpp"
#include "screen/planes.hpp"

#include <bit>
#include <cstring>

namespace bitpane {

const char header[3][8] = {"_width", "_height", "static"};
char buffer[800];
char *bp;
char *DataP;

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

// The plane byte of a value written as two hex digits, looked up per digit:
// the first digit makes the low four bits of the plane byte, the second the
// high four. The entries of hex digits carry FFh in their high byte, the rest
// 0, so the AND of the two is FFxxh only when both are hex digits.
struct HexPairTable {
    std::uint16_t first[256], second[256];
    constexpr HexPairTable() : first(), second() {
        for (int c = 0; c < 256; ++c) {
            int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (v < 0) continue;
            first[c] = static_cast<std::uint16_t>(0xFF00 | kReversed.byte[v * 16]);
            second[c] = static_cast<std::uint16_t>(0xFF00 | kReversed.byte[v]);
        }
    }
};
static constexpr HexPairTable kHexPair;

static std::uint16_t hex_pair(const char *digits) {
    return kHexPair.first[static_cast<unsigned char>(digits[0])] &
           kHexPair.second[static_cast<unsigned char>(digits[1])];
}
static bool is_hex_pair(std::uint16_t t) {
    return t >= 0xFF00;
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

// Plane offset of the first byte of a screen row, or -1 when picture row
// y_count is not on the screen.
static int visible_row(std::int16_t y_count, std::int16_t pos_y) {
    auto row = static_cast<std::int16_t>(y_count + pos_y);
    return row >= 0 && row < 400 ? row * 80 : -1;
}

static int read_line() {
    bp = buffer;
    return dos::read_line(fp, buffer, sizeof buffer);
}

std::int16_t GetDatasize(int HeaderType) {
    do {
        if (read_line() < 0) disp_errmess(HeaderType == 2 ? 6 : 3);
        DataP = strstr(bp, header[HeaderType]);
    } while (DataP == nullptr);
    if (HeaderType == 2) return 0;
    std::int16_t Datasize = atoi(DataP + strlen(header[HeaderType]));
    if (Datasize == 0) disp_errmess(3);
    return Datasize;
}

// Where the data of the picture being loaded goes, and how much is left:
// shared by the two scans of a line below.
static struct {
    std::int16_t pos_x, pos_y, byte_width, x_count, y_count;
    std::uint32_t datamax;
    int row_offset;                    // of the screen row that y_count falls on, or -1
    unsigned char *blue, *red, *green; // each byte goes into B, R and G
} load;

// Moves on by n values; the caller has stored those that are on the screen.
static void count_values(int n) {
    load.x_count = static_cast<std::int16_t>(load.x_count + n);
    if (load.x_count == load.byte_width) {
        load.x_count = 0;
        load.y_count = static_cast<std::int16_t>(load.y_count + 1);
        load.row_offset = visible_row(load.y_count, load.pos_y);
    }
    load.datamax -= static_cast<std::uint32_t>(n);
}

// Whether the load goes on with another line.
static bool next_line_wanted() {
    return load.datamax != 0 && static_cast<std::int16_t>(load.y_count + load.pos_y) < 400;
}

// The rest of the line in buffer from the scan position p, one value at a
// time. Returns whether the load goes on with another line.
static bool scan_line(char *p, const char *end) {
    for (;;) {
        // A value needs more than 7 characters from just after the last x.
        if (end - p <= 7) break;
        char *x = next_x(p);
        if (x == nullptr) break;
        bp = p = x + 1;
        std::int16_t v = axtoi(p);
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
        count_values(1);
        if (load.datamax == 0) return false; // the picture is complete
    }
    bp = p;
    return next_line_wanted();
}

// How many values from here on go to consecutive bytes of one screen row
// with nothing to check in between: the rest of the picture row that is on
// the screen, at most what the picture still has.
static int run_length() {
    int column = load.x_count + load.pos_x;
    if (load.row_offset < 0 || column < 0 || column >= 80) return 0;
    int n = load.byte_width - load.x_count;
    if (n > 80 - column) n = 80 - column;
    if (n <= 0) return 0;
    return load.datamax < static_cast<std::uint32_t>(n) ? static_cast<int>(load.datamax) : n;
}

// The line starting at s, if it begins as the writer's lines do: at least 8
// characters before any line end or NUL, an x among them. Its x, or
// nullptr. At least 8 characters lie ahead of s.
static const char *first_x(const char *s) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        memcpy(&word, s, sizeof word);
        auto marked = [word](std::uint64_t c) {
            std::uint64_t t = word ^ c;
            return (t - 0x0101010101010101u) & ~t & 0x8080808080808080u;
        };
        if (marked(0) != 0 || marked(0x0A0A0A0A0A0A0A0Au) != 0) return nullptr;
        std::uint64_t x = marked(0x7878787878787878u);
        return x == 0 ? nullptr : s + std::countr_zero(x) / 8;
    } else {
        for (int i = 0; i < 8; ++i)
            if (s[i] == '\0' || s[i] == '\n') return nullptr;
        for (int i = 0; i < 8; ++i)
            if (s[i] == 'x') return s + i;
        return nullptr;
    }
}

static constexpr std::size_t kLine = sizeof buffer - 1; // the longest piece read_line makes

// Stores the value at x, whose plane byte is t, into b, r and g, and at
// most n - 1 more while each is the next x six characters on, laid out as
// "0xHH, 0xHH": then no line end, NUL or other x lies in between, and more
// than 7 characters follow the x before. Looks at nothing past last + 8.
// Returns how many it stored. With all n stored and the next value found,
// x and t are the next value's and *done is false; otherwise x is the
// last value stored and *done is true.
static int store_run(const char *&x, std::uint16_t &t, const char *last, int n, unsigned char *b,
                     unsigned char *r, unsigned char *g, bool *done) {
    // Values whose x is at most last may look for the next one: the first
    // steps of six.
    int steps = x > last ? 0 : static_cast<int>((last - x) / 6) + 1;
    if (steps > n) steps = n;
    const char *at = x;
    auto plane_byte = static_cast<unsigned char>(t);
    for (int m = 0; m < steps; ++m) {
        b[m] = plane_byte;
        r[m] = plane_byte;
        g[m] = plane_byte;
        std::uint16_t next = hex_pair(at + 7);
        if (memcmp(at + 3, ", 0x", 4) != 0 || !is_hex_pair(next)) {
            x = at;
            *done = true;
            return m + 1;
        }
        plane_byte = static_cast<unsigned char>(next);
        at += 6;
    }
    x = at;
    if (steps == n) {
        t = plane_byte;
        *done = false;
        return n;
    }
    // The value at x is too near the end of what may be looked at.
    b[steps] = plane_byte;
    r[steps] = plane_byte;
    g[steps] = plane_byte;
    *done = true;
    return steps + 1;
}

// The first x of a line that begins as the writer's do, "   0x" and two
// more characters that are no line end or NUL, or else as first_x finds it.
static const char *line_start(const char *s) {
    if (memcmp(s, "   0x", 5) == 0 && s[7] != '\n' && s[7] != '\0') return s + 4;
    return first_x(s);
}

// After the value at x, the next line when the writer's line end comes
// first: "," and LF or CR LF, so fewer than 8 characters follow x. Returns
// the first x of that line, if it begins as first_x wants and its value is
// two hex digits (then t is its plane byte), with s and lim set for it;
// nullptr when the line end is not that, or the line is not wholly in the
// stream's buffer.
static const char *next_line(const char *x, const char *end, const char *&s, const char *&lim,
                             std::uint16_t &t) {
    if (x > lim - 9 || x[3] != ',') return nullptr;
    const char *line = x[4] == '\n' ? x + 5 : x[4] == '\r' && x[5] == '\n' ? x + 6 : nullptr;
    if (line == nullptr || end - line < static_cast<std::ptrdiff_t>(kLine + 16)) return nullptr;
    const char *first = line_start(line);
    if (first == nullptr) return nullptr;
    std::uint16_t value = hex_pair(first + 1);
    if (!is_hex_pair(value)) return nullptr;
    s = line;
    lim = line + kLine;
    t = value;
    return first;
}

// Takes the values of the lines ahead straight from the stream's buffer, as
// long as they are laid out as the writer lays them out; the lines are the
// pieces that read_line would make. Returns -1 when the load is over, or
// the scan position in the line where it stopped, for scan_line: the
// stream is then at the start of that line.
static int scan_ahead() {
    std::size_t have;
    const char *const start = dos::read_ahead(fp, kLine + 16, &have);
    const char *const end = start + have;
    const char *s = start;                               // the line being scanned
    const char *lim = s + (have < kLine ? have : kLine); // what may be looked at in it
    const char *p = s;                                   // the scan position
    const char *x = have >= 10 ? first_x(s) : nullptr;   // the next value's x
    std::uint16_t t;                                     // and its plane byte
    if (x == nullptr || !is_hex_pair(t = hex_pair(x + 1))) return 0;
    for (;;) {
        int n = run_length();
        if (n == 0) break;
        int offset = load.row_offset + load.x_count + load.pos_x;
        unsigned char *b = load.blue + offset, *r = load.red + offset, *g = load.green + offset;
        int m = 0;
        bool done = false, new_line = false;
        while (m < n) {
            m += store_run(x, t, lim - 9, n - m, b + m, r + m, g + m, &done);
            new_line = false;
            if (!done) {
                p = x - 5;
                break;
            }
            const char *first = next_line(x, end, s, lim, t);
            if (first == nullptr) break;
            x = first;
            p = s;
            done = false;
            new_line = true;
        }
        count_values(m);
        if (load.datamax == 0) return -1; // the picture is complete
        if (done) {
            p = x + 1; // the rest of this line value by value
            break;
        }
        if (new_line && !next_line_wanted()) return -1;
    }
    dos::read_skip(static_cast<std::size_t>(s - start));
    return static_cast<int>(p - s);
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

    load.pos_x = pos_x;
    load.pos_y = pos_y;
    load.byte_width = byte_width;
    load.datamax = datamax;
    load.blue = vram_plane(0);
    load.red = vram_plane(1);
    load.green = vram_plane(2);
    load.x_count = 0;
    load.y_count = 0;
    load.row_offset = visible_row(load.y_count, pos_y);
    for (;;) {
        int from = scan_ahead();
        if (from < 0) break;
        int length = read_line();
        if (length < 0) disp_errmess(6);
        if (!scan_line(buffer + from, buffer + length)) break;
    }
    fclose(fp);
    fp = nullptr;
}

} // namespace bitpane
