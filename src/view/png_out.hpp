// The PNG encoder: the whole picture is made in memory before any of it is
// written, so that a target is touched only once its bytes are known.
#pragma once
#include <cstddef>

#include "shape.hpp"

namespace view {

// Makes the kWidth x kHeight RGB pixels rgb, in the given shape, into a PNG
// in a buffer of the encoder's own, valid until the next call: *data and
// *size. Returns nullptr, or why no PNG was made.
const char *encode_png(const unsigned char *rgb, Shape shape, const unsigned char **data,
                       std::size_t *size);

} // namespace view
