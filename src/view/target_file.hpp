// Where a picture goes, by the rules that cp and the shell's > follow: names
// of descriptors, symbolic links, files replaced with their owner, mode and
// attributes kept, files written in place, and new files that appear only
// whole. The bytes are made before any of this is asked.
#pragma once
#include <cstddef>
#include <sys/stat.h>

namespace view {

// Which descriptor file names: "-" and /dev/stdout are 1, /dev/stdin and
// /dev/stderr 0 and 2, /dev/fd/N, /proc/self/fd/N and /proc/thread-self/fd/N
// are N. -1 for any other name.
int descriptor_named(const char *file);

// Why descriptor fd cannot take the picture, or nullptr: it is not open,
// or, unless terminal_ok, it is a terminal, which binary data would garble.
// Asked before anything else is opened, so that a closed one is told from
// one the viewer opened itself.
const char *check_descriptor(int fd, bool terminal_ok);

// Writes the size bytes of data to file. A name of a descriptor
// (descriptor_named) is written through it, in place, appending where it
// was opened to append. A symbolic link is followed and what it names is
// written, the link kept. A regular file is refused unless the user could
// write it with >; it is replaced whole: the bytes go to a new name beside
// it first, which gets the old file's owner, group, permissions, access
// control list and extended attributes, and is renamed over it when
// complete; a signal that ends the run meanwhile removes the new name. One
// that cannot be replaced so (another user's file, a folder the user may
// not write) is written in place, after room for all of it was taken on
// the disk, with the ending signals held from the first byte to the last:
// a full disk or a file-size limit leaves it as it was. A terminal is
// refused, and anything else (a FIFO, a device) is written in place; a FIFO
// waits for its reader as any writer does. The screen file, screen, is
// never written. Returns nullptr, or why nothing (or, in place, not all)
// was written.
const char *write_target(const char *file, const unsigned char *data, std::size_t size,
                         const struct stat &screen);

// Writes the size bytes of data to a new file in the current folder, named
// stamp.png, or stamp-2.png, stamp-3.png and so on where that name is taken;
// an existing file is never written over. The file appears under its name
// only whole. Sets name (name_size bytes) to the name it took. Returns
// nullptr, or why no file was made.
const char *write_new_file(const char *stamp, const unsigned char *data, std::size_t size,
                           char *name, std::size_t name_size);

} // namespace view
