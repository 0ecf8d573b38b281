// The DOS file name parser. No drive letter names a drive on this host.
#include "msdos/dos.hpp"

#include <cstring>

namespace dos {

static bool terminator(unsigned char c) {
    return c <= 0x20 || strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
}

// Copies one field (name or extension), upper-casing a to z; * fills the
// rest with ?. Characters past the field's width are passed over.
static const char *field(const char *p, char *out, int width) {
    memset(out, ' ', static_cast<std::size_t>(width));
    int i = 0;
    for (; !terminator(static_cast<unsigned char>(*p)); ++p) {
        if (*p == '*') {
            while (i < width) out[i++] = '?';
            continue;
        }
        if (i < width) {
            char c = *p;
            out[i++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return p;
}

const char *parsfnm(const char *name, fcb *block, int option) {
    const char *p = name;
    if (option & 1) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != '\0' && strchr(":.;,=+", *p) != nullptr) ++p;
    }
    bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
    if (letter && p[1] == ':') return nullptr;
    block->fcb_drive = 0;
    p = field(p, block->fcb_name, 8);
    if (*p == '.')
        p = field(p + 1, block->fcb_ext, 3);
    else
        memset(block->fcb_ext, ' ', 3);
    block->fcb_curblk = 0;
    block->fcb_recsize = 0;
    return p;
}

} // namespace dos
