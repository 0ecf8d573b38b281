#include "msdos/dos.hpp"

#include <cstdlib>

namespace dos {

void exit(int status) {
    std::exit(status); // flushes standard output and closes the streams
}

} // namespace dos
