// The process: what the host sets up before main, and its end. Tests and
// fuzzers put their own in its place, so that the program's code runs
// in-process without the run's handlers.
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

namespace dos {

__attribute__((constructor)) static void start() {
    // A standard descriptor closed by the caller is opened on /dev/null, so
    // that no file the run opens takes its number: a save's file never
    // receives console text.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); // the lowest free: fd
    start_run();
}

void exit(int status) {
    std::exit(status); // the cleanup at exit runs, then the streams are closed
}

} // namespace dos
