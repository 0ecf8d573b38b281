#pragma once
#include <cstddef>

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

// Puts the screen file's path into path: --screen, else where bitpane keeps
// it. *by_default tells whether it is bitpane's default place, whose
// folders the first run that draws makes. Returns 0, or the exit status
// after saying why there is none.
int find_screen(const Options &opt, char *path, std::size_t size, bool *by_default);

} // namespace view
