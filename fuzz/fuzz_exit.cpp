// Stands in for src/msdos/process.cpp in the fuzz targets.
#include "fuzz_exit.hpp"
#include "bitmap/filename.hpp"
#include "msdos/dos.hpp"

namespace dos {

void exit(int status) {
    // As the real exit does: a load under way has its stream closed.
    if (bitpane::fp != nullptr) {
        std::fclose(bitpane::fp);
        bitpane::fp = nullptr;
    }
    throw fuzz::Exit{status};
}

} // namespace dos
