/*
 * Parsing stops at the first non-digit, so 12px gives 12 and text without digits 0.
 */
#include "common/atoi.hpp"

namespace bitpane {

std::int16_t atoi(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    // Unsigned, so that long input wraps; 65535 returns -1.
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(value);
}

} // namespace bitpane
