#include "cli/load_loop.hpp"

#include "bitmap/xbm_reader.hpp"
#include "cli/options.hpp"
#include "msdos/dos.hpp"
#include "screen/planes.hpp"

namespace bitpane {

static constexpr int kEscape = 27;

void load_files(int argc, char **argv) {
    int f = ClearVram | WaitKey;
    int last = argc - 1; // the last file argument
    std::int16_t x = 0, y = 0;
    // A lone argument is a file name: argv[0] is whatever the caller passed.
    if (argc > 2 && isnumberstr(argv[argc - 2]) && isnumberstr(argv[argc - 1])) {
        x = atoi(argv[argc - 2]);
        y = atoi(argv[argc - 1]);
        last = argc - 3;
    }
    for (int i = 1 + f; i <= last; ++i) {
        load_bitmapdata(argv[i], x, y);
        if (WaitKey && dos::getch() == kEscape) {
            if (ClearVram) clear_planes();
            return;
        }
        if (ClearVram) clear_planes();
    }
}

} // namespace bitpane
