// bitpane: XBM pictures to and from the PC-98 graphics screen.
#include "bitmap/xbm_writer.hpp"
#include "cli/load_loop.hpp"
#include "cli/options.hpp"
#include "cli/usage.hpp"

using namespace bitpane;

int main(int argc, char **argv) {
    if (argc == 1) {
        disp_usage(0);
        return 0;
    }
    // Save mode reads three arguments; one that was not given is empty.
    char empty[] = "";
    auto arg = [&](int i) { return i < argc ? argv[i] : empty; };
    switch (check_option(argv[1])) {
    case 0:
        load_files(argc, argv);
        break;
    case 1:
        save_bitmapdata(arg(2), atoi(arg(3)), atoi(arg(4)));
        break;
    case 10:
        disp_usage(0);
        break;
    case 11:
        disp_usage(1);
        break;
    }
    return 0;
}
