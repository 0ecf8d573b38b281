#pragma once

#include "shape.hpp"

namespace view {

struct Options {
    const char *png = nullptr;
    const char *screen = nullptr;
    Shape shape;
    bool help = false;
    bool version = false;
};

extern const char kUsage[];

// Reads the command line into *opt. Returns 0, or the exit status after a
// wrong command line has been reported on standard error with the usage.
int parse_options(int argc, char **argv, Options *opt);

} // namespace view
