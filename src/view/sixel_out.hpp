#pragma once

#include "shape.hpp"

namespace view {

// Writes the kWidth x kHeight RGB pixels rgb, in the given shape, as one
// sixel image through the open descriptor fd, for a terminal that shows
// sixel graphics. Returns nullptr, or why not all was written.
const char *write_sixel_to(int fd, const unsigned char *rgb, Shape shape);

} // namespace view
