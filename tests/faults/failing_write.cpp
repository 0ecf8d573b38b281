// Replaces src/msdos/file_write.cpp and src/msdos/process.cpp: every write
// goes straight to the file, and the one the test names fails.
#include "failing_write.hpp"
#include "msdos/dos.hpp"

#include <unistd.h>

namespace faults {

WriteFault fault;
int writes;
int closes;

} // namespace faults

namespace dos {

int write(std::int16_t handle, const void *data, unsigned size) {
    if (++faults::writes == faults::fault.fail_at) {
        if (!faults::fault.short_write || size < 2) return -1;
        size -= 1;
    }
    ssize_t n = ::write(handle, data, size);
    return n < 0 ? -1 : static_cast<int>(n);
}

int close(std::int16_t handle) {
    ++faults::closes;
    int rc = ::close(handle);
    return faults::fault.fail_close ? -1 : rc;
}

void exit(int status) {
    throw faults::Exit{status};
}

} // namespace dos
