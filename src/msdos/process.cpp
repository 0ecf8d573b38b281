// The process: what the host sets up before main, and its end. Tests and
// fuzzers put their own in its place, so that the program's code runs
// in-process without the run's handlers.
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cstdlib>

namespace dos {

__attribute__((constructor)) static void start() {
    start_run();
}

void exit(int status) {
    std::exit(status); // the cleanup at exit runs, then the streams are closed
}

} // namespace dos
