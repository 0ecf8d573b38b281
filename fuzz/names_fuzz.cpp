// The file name parser and the composing of names on any text: the input,
// up to its first NUL, is a file argument as typed.
#include "bitmap/filename.hpp"
#include "msdos/dos.hpp"
#include "support/exit_trap.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

// A parsed field: upper case, blanks only as padding at its end.
static bool well_formed(const char *field, int width) {
    bool padding = false;
    for (int i = 0; i < width; ++i) {
        if (field[i] >= 'a' && field[i] <= 'z') return false;
        if (field[i] == ' ')
            padding = true;
        else if (padding)
            return false;
    }
    return true;
}

static void check_parse(const char *name, int option) {
    dos::fcb block;
    std::memset(&block, 0xEE, sizeof block);
    const char *end = dos::parsfnm(name, &block, option);
    if (end == nullptr) {
        // Only a drive letter fails, and it needs a colon.
        if (std::strchr(name, ':') == nullptr) std::abort();
        return;
    }
    if (end < name || end > name + std::strlen(name)) std::abort();
    if (block.fcb_drive != 0 || block.fcb_curblk != 0 || block.fcb_recsize != 0) std::abort();
    if (!well_formed(block.fcb_name, 8) || !well_formed(block.fcb_ext, 3)) std::abort();
    // The fields the parse does not fill are left alone.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&block);
    for (std::size_t i = 16; i < sizeof block; ++i)
        if (bytes[i] != 0xEE) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static char name[8192];
    if (size >= sizeof name) return 0;
    std::memcpy(name, data, size);
    name[size] = '\0';
    std::size_t length = std::strlen(name);

    check_parse(name, 0);
    check_parse(name, 1);

    // What MakeFilename must do: message 7 when the last component cannot
    // be parsed or the composed name is too long for this host.
    const char *last = name;
    for (const char *p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    dos::fcb block;
    bool parsed = dos::parsfnm(last, &block, 1) != nullptr;
    bool blank = parsed && std::memcmp(block.fcb_ext, "   ", 3) == 0;
    bool fits = length + (blank ? 4 : 0) < static_cast<std::size_t>(bitpane::kNameMax);

    std::memset(bitpane::OpenFilename, 0xEE, sizeof bitpane::OpenFilename);
    try {
        bitpane::MakeFilename(name, 0);
    } catch (const ExitCalled &e) {
        if (e.status != 8 || (parsed && fits)) std::abort();
        return 0;
    }
    if (!parsed || !fits) std::abort();
    if (std::memcmp(&block, &bitpane::blk, 12) != 0) std::abort();
    // The name as typed, with ".xbm" exactly when the extension is blank.
    const char *open = bitpane::OpenFilename;
    if (std::strncmp(open, name, length) != 0) std::abort();
    if (std::strcmp(open + length, blank ? ".xbm" : "") != 0) std::abort();

    bitpane::delete_space(bitpane::blk.fcb_name);
    const char *sub = bitpane::subname;
    std::size_t n = std::strlen(sub);
    if (n > 8 || std::strncmp(sub, bitpane::blk.fcb_name, n) != 0) std::abort();
    for (std::size_t i = 0; i < n; ++i)
        if (sub[i] == ' ' || (sub[i] >= '\t' && sub[i] <= '\r')) std::abort();
    return 0;
}
