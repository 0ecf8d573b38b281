#pragma once
#include <sys/stat.h>

#include "shape.hpp"

namespace view {

// Writes the kWidth x kHeight RGB pixels rgb, in the given shape, as a PNG
// to file, "-" being standard output. A symbolic link is followed and what
// it names is written, the link kept. A regular file is replaced whole: the
// picture goes to a new name beside it first, gets the old file's
// permissions and is renamed over it when complete. Anything else (a FIFO,
// a device) is written in place, never renamed over; a FIFO waits for its
// reader as any writer does. The screen file, screen, is never written.
// Returns nullptr, or why nothing (or, in place, not all) was written.
const char *write_png(const char *file, const unsigned char *rgb, Shape shape,
                      const struct stat &screen);

} // namespace view
