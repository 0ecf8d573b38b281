// Writing a whole buffer through a descriptor, for every writer of the host.
#pragma once
#include <cstddef>

namespace bitpane {

// Writes all size bytes of data through fd: a write cut short goes on from
// where it stopped, one interrupted by a signal is made again, and one on a
// descriptor left non-blocking by another program waits until it can go
// on. Returns 0, or the errno of the write that failed (EIO for a write
// that took nothing).
int write_all(int fd, const void *data, std::size_t size);

} // namespace bitpane
