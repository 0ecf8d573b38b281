// bitpane: XBM pictures to and from the PC-98 graphics screen.
#include "bitmap/filename.hpp"
#include "bitmap/xbm_writer.hpp"
#include "cli/first_argument.hpp"
#include "cli/load_loop.hpp"
#include "cli/options.hpp"
#include "cli/usage.hpp"

#include <cstring>

using namespace bitpane;

int main(int argc, char **argv) {
    if (argc == 1) {
        disp_usage(0);
        return 0;
    }
    FirstArgument first = read_first_argument(argv[1]);
    if (first == FirstArgument::kHelp) {
        disp_usage(1);
        return 0;
    }
    if (first == FirstArgument::kVersion) {
        disp_version();
        return 0;
    }
    // Save mode reads three arguments; one that was not given is empty.
    char empty[] = "";
    auto arg = [&](int i) { return i < argc ? argv[i] : empty; };
    switch (first == FirstArgument::kFile ? 0 : check_option(argv[1])) {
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
