#include "cli/first_argument.hpp"

#include "bitmap/filename.hpp"

#include <cstring>

namespace bitpane {

// An abbreviation of a long option as getopt takes one: at least shortest
// characters of it, and no more than it has.
static bool starts(const char *text, const char *option, std::size_t shortest) {
    std::size_t n = strlen(text);
    return n >= shortest && n <= strlen(option) && strncmp(text, option, n) == 0;
}

// A slash after the first makes a path, unless only option letters are
// between the slashes (/c/k): a mistyped path must not become a save.
static bool is_path(const char *text) {
    return strchr(text + 1, '/') != nullptr && text[strspn(text, "/cCkKsShH?")] != '\0';
}

FirstArgument read_first_argument(const char *first) {
    if (strcmp(first, "--help") == 0) return FirstArgument::kHelp;
    if (strcmp(first, "--version") == 0) return FirstArgument::kVersion;
    bool help = strcmp(first, "-h") == 0 || starts(first, "--help", 3);
    bool version = strcmp(first, "-V") == 0 || starts(first, "--version", 3);
    if (help || version) {
        if (FindBitmapfile(first)) return FirstArgument::kFile;
        return help ? FirstArgument::kHelp : FirstArgument::kVersion;
    }
    if (first[0] != '/') return FirstArgument::kProgram;
    // An absolute path begins with / as an option does.
    if (is_path(first) || FindBitmapfile(first)) return FirstArgument::kFile;
    return FirstArgument::kProgram;
}

} // namespace bitpane
