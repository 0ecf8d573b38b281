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
    if (holds(option, 's')) return 1;
    if (strchr(option, '?') != nullptr) return 10;
    if (holds(option, 'h')) return 11;
    return 0;
}

int isnumberstr(const char *str) {
    for (; *str != '\0'; ++str)
        if (*str < '0' || *str > '9') return 0;
    return 1;
}

std::int16_t atoi(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(value);
}

} // namespace bitpane
