#pragma once
#include <cstddef>
#include <sys/stat.h>

#include "shape.hpp"

namespace view {

// Writes all size bytes of data through fd, again where a write was cut
// short. Returns 0, or the errno of the write that failed.
int write_all(int fd, const void *data, std::size_t size);

// Which descriptor file names: "-" and /dev/stdout are 1, /dev/stdin and
// /dev/stderr 0 and 2, /dev/fd/N, /proc/self/fd/N and /proc/thread-self/fd/N
// are N. -1 for any other name.
int descriptor_named(const char *file);

// Why descriptor fd cannot take the picture, or nullptr: it is not open,
// or, unless terminal_ok, it is a terminal, which binary data would garble.
// Asked before anything else is opened, so that a closed one is told from
// one the viewer opened itself.
const char *check_descriptor(int fd, bool terminal_ok);

// Writes the kWidth x kHeight RGB pixels rgb, in the given shape, as a PNG
// through the open descriptor fd, from where it stands. Returns nullptr, or
// why not all was written. F12 in the window writes its screenshot so.
const char *write_png_to(int fd, const unsigned char *rgb, Shape shape);

// Writes the picture as a PNG to file, as cp and the shell's > would treat
// it. A name of a descriptor (descriptor_named) is written through it, in
// place, appending where it was opened to append. A symbolic link is
// followed and what it names is written, the link kept. A regular file is
// refused unless the user could write it; it is replaced whole: the picture
// goes to a new name beside it first, gets the old file's owner, group and
// permissions and is renamed over it when complete, and a signal that ends
// the run meanwhile removes the new name. Anything else (a FIFO, a device)
// is written in place, never renamed over; a FIFO waits for its reader as
// any writer does. The screen file, screen, is never written.
// Returns nullptr, or why nothing (or, in place, not all) was written.
const char *write_png(const char *file, const unsigned char *rgb, Shape shape,
                      const struct stat &screen);

} // namespace view
