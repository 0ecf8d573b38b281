#pragma once

namespace view {

// Writes kWidth x kHeight RGB pixels to file as a PNG. An existing file is
// replaced whole: the picture goes to a new name beside it first and is
// renamed over it only when complete. Returns nullptr, or why it failed.
const char *write_png(const char *file, const unsigned char *rgb);

} // namespace view
