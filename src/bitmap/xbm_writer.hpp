// Writes the top-left region of plane G into a new XBM file.
#pragma once
#include <cstdint>

namespace bitpane {

// size_x in dots (used in whole bytes), size_y in rows.
void save_bitmapdata(const char *name, std::int16_t size_x, std::int16_t size_y);
// size_x in bytes; returns only for a region that fits the screen.
void CheckSavesize(std::int16_t size_x, std::int16_t size_y);

} // namespace bitpane
