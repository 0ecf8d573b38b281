// The first argument as this host reads it, before the program's own option
// rule: an absolute path and the -- options that DOS does not have.
#pragma once

namespace bitpane {

enum class FirstArgument {
    kProgram, // as the program reads it (check_option)
    kFile,    // a file argument: the run is a load without options
    kHelp,    // --help
    kVersion, // --version
};

FirstArgument read_first_argument(const char *first);

} // namespace bitpane
