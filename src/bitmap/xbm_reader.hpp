// Reads an XBM file into planes B, R and G.
#pragma once
#include <cstdint>

namespace bitpane {

extern const char header[3][8]; // keywords: width, height, array line
extern char buffer[800];        // the current line
extern char *bp;                // scan position in it
extern char *DataP;             // where the keyword was found

// Loads name with its top-left corner at pos_x dots, pos_y rows.
void load_bitmapdata(const char *name, std::int16_t pos_x, std::int16_t pos_y);
std::int16_t GetDatasize(int HeaderType);
std::int16_t axtoi(const char *data);
std::int16_t xtoi(char data);

} // namespace bitpane
