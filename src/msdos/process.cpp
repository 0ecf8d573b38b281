// The process: what the host sets up before main, and its end. Tests and
// fuzzers put their own in its place, so that the program's code runs
// in-process without the run's handlers.
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>

namespace dos {

__attribute__((constructor)) static void start() {
    // A standard descriptor closed by the caller is opened on /dev/null, so
    // that no file the run opens takes its number: a save's file never
    // receives console text. Where there is no /dev/null, a descriptor that
    // can be neither read nor written takes it: a write fails as on a
    // closed one. One look tells which are closed.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    while (poll(standard, 3, 0) < 0 && errno == EINTR) {
    }
    for (const pollfd &p : standard)
        if (p.revents & POLLNVAL) // the lowest free number: p.fd
            if (open("/dev/null", p.fd == 0 ? O_RDONLY : O_WRONLY) < 0) open("/", O_PATH);
    start_run();
}

void exit(int status) {
    std::exit(status); // the cleanup at exit runs, then the streams are closed
}

} // namespace dos
