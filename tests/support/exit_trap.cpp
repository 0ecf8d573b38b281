// Replaces src/msdos/process.cpp where the program's code runs in-process.
#include "support/exit_trap.hpp"

#include "bitmap/filename.hpp"
#include "msdos/dos.hpp"

#include <cstdio>

namespace dos {

void exit(int status) {
    // As the real end does: output is flushed and a load's stream closed.
    std::fflush(stdout);
    if (bitpane::fp != nullptr) {
        dos::fclose(bitpane::fp);
        bitpane::fp = nullptr;
    }
    throw ExitCalled{status};
}

} // namespace dos
