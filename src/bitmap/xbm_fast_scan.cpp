// The reader's fast path: values laid out as the writer lays them out are
// taken straight from the stream's buffer, with no copy into the line
// buffer, a run of one screen row at a time.
//
// What it takes. scan_ahead is called at the start of a data line, the
// stream standing there and the load state as the value-by-value scan left
// it. It looks at the lines ahead as the pieces read_line would cut (at most
// 799 characters, up to and including an LF), within what the stream has
// read ahead, and accepts only this layout:
// - a line's first value: the line begins with "   0x" and two characters
//   that are no LF or NUL (its x is at 4), or at least 8 characters stand
//   before any LF or NUL with an x among them (the first one); its two
//   characters after the x are hex digits;
// - the next value of the line: ", 0x" right after the two digits and two
//   hex digits after that, so its x is six characters on. None of those
//   nine characters is an LF or NUL, so the piece goes on past them and
//   more than 7 characters follow the x before: exactly when the
//   value-by-value scan takes that x too;
// - the end of a line: "," and LF or CR LF right after a value's digits;
//   the next line is taken when it begins as a first value does and lies
//   whole in the buffer (kAhead characters from its start);
// - values whose target is on the screen: a run ends where the picture row,
//   its part on the screen or the picture itself ends.
// Anything else (another layout, a letter beyond f, an x in a comment, a
// NUL, a value near the end of a piece, a target off the screen) ends it.
//
// What it hands back. Every value it took is stored and counted as the
// value-by-value scan would have stored and counted it. Then either -1: the
// load is over (the picture is complete, or a line ended with row 400
// reached). Or the stream stands at the start of the line it stopped in,
// and the result is the scan position in that line from which the
// value-by-value scan goes on: 0 at a line start, else just after the x of
// the last value taken.
#include "bitmap/xbm_fast_scan.hpp"

#include "bitmap/filename.hpp"
#include "msdos/dos.hpp"
#include "screen/planes.hpp"

#include <bit>
#include <cstring>

namespace bitpane {

bool skip_fast_scan;

static constexpr std::size_t kLine = kLineSize - 1; // the longest piece read_line makes
static constexpr std::size_t kAhead = kLine + 16;   // asked of the stream for a line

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

// How many values from here on go to consecutive bytes of one screen row
// with nothing to check in between: the rest of the picture row that is on
// the screen, at most what the picture still has.
static int run_length(const LoadState &load) {
    int column = load.x_count + load.pos_x;
    if (load.row_offset < 0 || column < 0 || column >= 80) return 0;
    int n = load.byte_width - load.x_count;
    if (n > 80 - column) n = 80 - column;
    if (n <= 0) return 0;
    return load.datamax < static_cast<std::uint32_t>(n) ? static_cast<int>(load.datamax) : n;
}

// The line starting at s, if at least 8 characters stand before any line
// end or NUL, an x among them: its first x, or nullptr. At least 8
// characters lie ahead of s.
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

// The first x of a line that begins as the writer's do, "   0x" and two
// more characters that are no line end or NUL, or else as first_x finds it.
static const char *line_start(const char *s) {
    if (memcmp(s, "   0x", 5) == 0 && s[7] != '\n' && s[7] != '\0') return s + 4;
    return first_x(s);
}

// Where the scan stands in the stream's buffer.
struct Cursor {
    const char *line; // the line being scanned, from its start
    const char *lim;  // the end of what may be looked at in it
    const char *x;    // the next value's x; once stopped, that of the last one taken
    std::uint16_t t;  // the next value's plane byte
    bool stopped;     // the values six characters apart end at x
};

// Stores the value at c.x into the planes at offset, and at most n - 1 more
// at the offsets after it while each next x is six characters on, laid out
// as "0xHH, 0xHH". Looks at nothing from c.lim on. Returns how many it
// stored: with all n stored and the next value found, c.x and c.t are the
// next value's; otherwise c.x is the last value stored and c.stopped is set.
static int store_run(const LoadState &load, Cursor &c, int offset, int n) {
    // Values whose x is at most last may look for the next one: the first
    // steps of six.
    const char *last = c.lim - 9;
    int steps = c.x > last ? 0 : static_cast<int>((last - c.x) / 6) + 1;
    if (steps > n) steps = n;
    unsigned char *b = load.blue + offset, *r = load.red + offset, *g = load.green + offset;
    const char *at = c.x;
    auto plane_byte = static_cast<unsigned char>(c.t);
    for (int m = 0; m < steps; ++m) {
        b[m] = plane_byte;
        r[m] = plane_byte;
        g[m] = plane_byte;
        std::uint16_t next = hex_pair(at + 7);
        if (memcmp(at + 3, ", 0x", 4) != 0 || !is_hex_pair(next)) {
            c.x = at;
            c.stopped = true;
            return m + 1;
        }
        plane_byte = static_cast<unsigned char>(next);
        at += 6;
    }
    c.x = at;
    if (steps == n) {
        c.t = plane_byte;
        c.stopped = false;
        return n;
    }
    // The value at x is too near the end of what may be looked at.
    b[steps] = plane_byte;
    r[steps] = plane_byte;
    g[steps] = plane_byte;
    c.stopped = true;
    return steps + 1;
}

// After the value at c.x, the next line, when the writer's line end comes
// first: "," and LF or CR LF, so fewer than 8 characters follow x. Moves c
// to that line's first x when the line begins as line_start wants, its
// first value is two hex digits and it lies whole before end; otherwise
// leaves c as it is and returns false.
static bool next_line(Cursor &c, const char *end) {
    const char *x = c.x;
    if (x > c.lim - 9 || x[3] != ',') return false;
    const char *line = x[4] == '\n' ? x + 5 : x[4] == '\r' && x[5] == '\n' ? x + 6 : nullptr;
    if (line == nullptr || end - line < static_cast<std::ptrdiff_t>(kAhead)) return false;
    const char *first = line_start(line);
    if (first == nullptr) return false;
    std::uint16_t value = hex_pair(first + 1);
    if (!is_hex_pair(value)) return false;
    c = {.line = line, .lim = line + kLine, .x = first, .t = value, .stopped = false};
    return true;
}

int scan_ahead(LoadState &load) {
    std::size_t have;
    const char *const start = dos::read_ahead(fp, kAhead, &have);
    const char *const end = start + have;
    Cursor c = {.line = start,
                .lim = start + (have < kLine ? have : kLine),
                .x = have >= 10 ? first_x(start) : nullptr,
                .t = 0,
                .stopped = false};
    if (c.x == nullptr || !is_hex_pair(c.t = hex_pair(c.x + 1))) return 0;
    const char *from = start; // where the value-by-value scan would go on
    for (;;) {
        int n = run_length(load);
        if (n == 0) break;
        int offset = load.row_offset + load.x_count + load.pos_x;
        int m = 0;
        bool new_line = false;
        while (m < n) {
            m += store_run(load, c, offset + m, n - m);
            new_line = false;
            if (!c.stopped) {
                from = c.x - 5; // just after the x of the last value taken
                break;
            }
            if (!next_line(c, end)) break;
            from = c.line;
            new_line = true;
        }
        count_values(load, m);
        if (load.datamax == 0) return -1; // the picture is complete
        if (c.stopped) {
            from = c.x + 1; // the rest of this line value by value
            break;
        }
        if (new_line && !next_line_wanted(load)) return -1;
    }
    dos::read_skip(static_cast<std::size_t>(c.line - start));
    return static_cast<int>(from - c.line);
}

} // namespace bitpane
