/*
 * Reads the option letters in either case, setting the load flags on the way to a run mode.
 */
#include "cli/options.hpp"

#include <cstring>

namespace bitpane {

std::uint8_t ClearVram;
std::uint8_t WaitKey;

static bool holds(const char *text, char lower) {
    return strchr(text, lower) != nullptr || strchr(text, lower - 'a' + 'A') != nullptr;
}

int check_option(const char *option) {
    if (option[0] != '/') return 0;
    if (holds(option, 'c')) ClearVram = 1;
    if (holds(option, 'k')) WaitKey = 1;
    // The first match from here on wins: /sh returns 1, while /cs also sets ClearVram.
    if (holds(option, 's')) return 1;
    if (strchr(option, '?') != nullptr) return 10;
    if (holds(option, 'h')) return 11;
    return 0;
}

int isnumberstr(const char *str) {
    for (; *str != '\0'; ++str)
        if (*str < '0' || *str > '9') return 0;
    // Empty text gets here too.
    return 1;
}

} // namespace bitpane
