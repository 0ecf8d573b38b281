#pragma once

#include "shape.hpp"

namespace view {

struct Options {
    const char *png = nullptr;
    const char *screen = nullptr;
    Shape shape;
    bool sixel = false;
    bool fullscreen = false;
    bool help = false;
    bool version = false;
};

extern const char kUsage[];

// Reads the command line into *opt. Returns 0, or the exit status after a
// wrong command line has been reported on standard error, as getopt's own
// programs do: one line saying what is wrong, then where to read more.
int parse_options(int argc, char **argv, Options *opt);

} // namespace view
