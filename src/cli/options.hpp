// The command line: the option argument and number arguments.
#pragma once
#include "common/atoi.hpp"

#include <cstdint>

namespace bitpane {

extern std::uint8_t ClearVram; // clear the planes after each picture
extern std::uint8_t WaitKey;   // wait for a key after each picture

// Run mode of the first argument: 0 load, 1 save, 10 short, 11 long usage.
int check_option(const char *option);
int isnumberstr(const char *str);

} // namespace bitpane
