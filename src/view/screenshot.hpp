// F12 in the window: what the monitor shows, as --png writes it, to a new
// file in the current folder named by the time.
#pragma once
#include <cstddef>

#include "shape.hpp"

namespace view {

// Writes the kWidth x kHeight RGB pixels rgb, in the given shape, as a PNG
// to bitpane-YYYYMMDD-HHMMSS.png (or -2, -3 and so on where that is taken)
// and says what it did in title (size bytes); a failure is said on
// standard error too, with the folder's full path.
void screenshot(const unsigned char *rgb, Shape shape, char *title, std::size_t size);

} // namespace view
