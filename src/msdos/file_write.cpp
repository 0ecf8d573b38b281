// Writing to a DOS file handle. Kept apart from the other file services so
// that tests can put a handle that fails in its place.
#include "common/write_all.hpp"
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cstring>
#include <unistd.h>

namespace dos {

// DOS gathers small writes into sectors; so does this buffer, so that a save
// costs a few system calls, not one per value.
static unsigned char gathered[65536];
static std::size_t gathered_size;
static int gathered_handle = -1;
static bool failed; // a write of the gathered bytes did not reach the file

static bool drain() {
    if (!failed && bitpane::write_all(gathered_handle, gathered, gathered_size) != 0) failed = true;
    gathered_size = 0;
    return !failed;
}

int write(std::int16_t handle, const void *data, unsigned size) {
    if (handle != gathered_handle) {
        if (gathered_handle >= 0 && !drain()) return -1;
        gathered_handle = handle;
        failed = false;
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (unsigned left = size; left > 0;) {
        if (failed || (gathered_size == sizeof gathered && !drain())) return -1;
        std::size_t n = sizeof gathered - gathered_size;
        if (n > left) n = left;
        memcpy(gathered + gathered_size, bytes, n);
        gathered_size += n;
        bytes += n;
        left -= static_cast<unsigned>(n);
    }
    return failed ? -1 : static_cast<int>(size);
}

int close(std::int16_t handle) {
    bool ok = true;
    if (handle == gathered_handle) {
        ok = drain();
        gathered_handle = -1;
        failed = false;
    }
    if (::close(handle) != 0) ok = false;
    if (ok) made_whole(handle);
    return ok ? 0 : -1;
}

} // namespace dos
