// The state of one load, shared by the reader's two scans of the data lines:
// the value-by-value scan of xbm_reader.cpp, which is the reference, and the
// fast scan of xbm_fast_scan.cpp, which must end where it would.
#pragma once
#include <cstdint>

namespace bitpane {

constexpr int kLineSize = 800; // the line buffer: pieces of at most 799 characters

struct LoadState {
    std::int16_t pos_x, pos_y; // the picture's corner: byte column and row
    std::int16_t byte_width;
    std::int16_t x_count, y_count;     // the byte column and the picture row being filled
    std::uint32_t datamax;             // bytes still expected
    int row_offset;                    // of the screen row that y_count falls on, or -1
    unsigned char *blue, *red, *green; // each byte goes into B, R and G
};

// Plane offset of the first byte of a screen row, or -1 when picture row
// y_count is not on the screen.
inline int visible_row(std::int16_t y_count, std::int16_t pos_y) {
    auto row = static_cast<std::int16_t>(y_count + pos_y);
    return row >= 0 && row < 400 ? row * 80 : -1;
}

// Moves on by n values; the caller has stored those that are on the screen.
inline void count_values(LoadState &load, int n) {
    load.x_count = static_cast<std::int16_t>(load.x_count + n);
    if (load.x_count == load.byte_width) {
        load.x_count = 0;
        load.y_count = static_cast<std::int16_t>(load.y_count + 1);
        load.row_offset = visible_row(load.y_count, load.pos_y);
    }
    load.datamax -= static_cast<std::uint32_t>(n);
}

// After a line: whether the load goes on with another.
inline bool next_line_wanted(const LoadState &load) {
    return load.datamax != 0 && static_cast<std::int16_t>(load.y_count + load.pos_y) < 400;
}

// The fast scan from the start of the stream's next line: -1 when the load
// is over, or the scan position in the line where the value-by-value scan
// goes on (what it takes and leaves is said at the top of xbm_fast_scan.cpp).
int scan_ahead(LoadState &load);

// For tests only: every data line is read value by value, so that a test
// can hold the fast scan to the reference.
extern bool skip_fast_scan;

} // namespace bitpane
