// The viewer takes what it shows from the screen file with pread, never
// from a mapping: another process may truncate or rewrite the file at any
// moment, and a read then comes back short where a load from a mapping would
// die of SIGBUS. Stores through a shared mapping are in the page cache that
// pread reads, so the viewer still sees each one at once.
#pragma once
#include <sys/stat.h>

namespace view {

// Opens the screen file at path for reading and reads what the monitor shows
// into frame (kShownEnd bytes). A FIFO or a device is refused without waiting
// for it. Returns nullptr and sets *fd and *st, or why the file cannot be
// used; the file is never made or changed.
const char *open_screen(const char *path, unsigned char *frame, int *fd, struct stat *st);

// Tells whether the open screen file is still there at its size. Returns
// nullptr, or why not.
const char *check_screen(int fd);

// Reads what the monitor shows of the open screen file into frame again.
// Returns nullptr, or why the file is no longer a screen file.
const char *read_screen(int fd, unsigned char *frame);

// Reads the open screen file again until two reads in a row agree, frame
// holding the first, a few tries at most: a picture of one screen, not
// halves of two that a program wrote in turn while it was read. Returns nullptr, or why the file
// is no longer a screen file.
const char *read_settled(int fd, unsigned char *frame);

} // namespace view
