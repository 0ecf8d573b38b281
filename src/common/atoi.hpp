// Decimal numbers in text, for the command line and the XBM header alike.
#pragma once
#include <cstdint>

namespace bitpane {

// Decimal text to a 16-bit int: white space, sign, digits, low 16 bits.
std::int16_t atoi(const char *text);

} // namespace bitpane
