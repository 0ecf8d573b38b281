// bitpane: XBM pictures to and from the PC-98 graphics screen.
#include "bitmap/filename.hpp"
#include "bitmap/xbm_writer.hpp"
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
    // This host's own options, which DOS does not have.
    if (strcmp(argv[1], "--help") == 0) {
        disp_usage(1);
        return 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
        disp_version();
        return 0;
    }
    // Save mode reads three arguments; one that was not given is empty.
    char empty[] = "";
    auto arg = [&](int i) { return i < argc ? argv[i] : empty; };
    // An absolute path of this host begins with / as an option does: one
    // that names a file is a file argument, and the run a load without options.
    bool path = argv[1][0] == '/' && FindBitmapfile(argv[1]);
    switch (path ? 0 : check_option(argv[1])) {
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
