// Reads an XBM file into planes B, R and G.
#pragma once
#include <cstdint>

namespace bitpane {

// Loads name with its top-left corner at pos_x dots, pos_y rows.
void load_bitmapdata(const char *name, std::int16_t pos_x, std::int16_t pos_y);
// The value of the one or two characters at data, or -1.
std::int16_t axtoi(const char *data);
// The value of a digit or a letter (a to z and A to Z count 10 to 35), or -1.
std::int16_t xtoi(char data);

} // namespace bitpane
