// Replaces src/msdos/file_write.cpp: every write goes straight to the file,
// and the one the test names fails.
#include "support/failing_write.hpp"
#include "msdos/dos.hpp"

#include <unistd.h>

namespace faults {

WriteFault fault;
int writes;
int closes;
long written;

} // namespace faults

namespace dos {

int write(std::int16_t handle, const void *data, unsigned size) {
    using faults::fault;
    ++faults::writes;
    bool carries = fault.fail_byte >= faults::written &&
                   fault.fail_byte < faults::written + static_cast<long>(size);
    if (faults::writes == fault.fail_call || carries) {
        if (!fault.short_write) return -1;
        // As a full disk does: the bytes before the one that does not fit.
        size = carries ? static_cast<unsigned>(fault.fail_byte - faults::written) : size - 1;
    }
    ssize_t n = ::write(handle, data, size);
    if (n > 0) faults::written += n;
    return n < 0 ? -1 : static_cast<int>(n);
}

int close(std::int16_t handle) {
    ++faults::closes;
    int rc = ::close(handle);
    return faults::fault.fail_close ? -1 : rc;
}

} // namespace dos
