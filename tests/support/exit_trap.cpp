#include "support/exit_trap.hpp"

#include "msdos/dos.hpp"

namespace dos {

void exit(int status) {
    std::fflush(stdout);
    throw ExitCalled{status};
}

} // namespace dos
