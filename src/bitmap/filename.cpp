#include "bitmap/filename.hpp"

#include "screen/messages.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bitpane {

dos::fcb blk;
char OpenFilename[kNameMax];
char subname[9];
dos::FILE *fp;
std::int16_t fd;

// The last path component has no extension: ".xbm" is added.
static bool completed() {
    return memcmp(blk.fcb_ext, "   ", 3) == 0;
}

// Parses the last path component into blk and composes OpenFilename; false
// when the name cannot be parsed or is too long for this host.
static bool compose(const char *Orgname) {
    // Both separators end a directory part here, as both work on this host.
    const char *NameP = Orgname;
    for (const char *p = Orgname; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') NameP = p + 1;
    if (dos::parsfnm(NameP, &blk, 1) == nullptr) return false;
    const char *format = completed() ? "%s.xbm" : "%s";
    int n = snprintf(OpenFilename, sizeof OpenFilename, format, Orgname);
    return n >= 0 && n < kNameMax;
}

void MakeFilename(const char *Orgname, int /*OpenMode*/) {
    dos::print("\n[%s]", Orgname);
    if (!compose(Orgname)) disp_errmess(7);
}

// The X11 bitmaps and others of this host have no extension: when the
// completed name names no file, by case neither, the argument as typed is
// read, if it is a regular file, looked up blind to case as well.
static bool as_typed(const char *Orgname, int found) {
    return found < 0 && completed() && dos::find_file(Orgname, true) == 1;
}

void OpenBitmapfile(const char *Orgname, int OpenMode) {
    MakeFilename(Orgname, OpenMode);
    if (OpenMode == 0) {
        fp = dos::open_read(OpenFilename);
        if (fp == nullptr && as_typed(Orgname, errno == ENOENT ? -1 : 0))
            fp = dos::open_read(Orgname);
        if (fp == nullptr) disp_errmess(5);
    } else {
        fd = dos::create_new(OpenFilename);
        if (fd == -1) disp_errmess(4);
    }
}

bool FindBitmapfile(const char *Orgname) {
    if (!compose(Orgname)) return false;
    int found = dos::find_file(OpenFilename, true);
    return found == 1 || as_typed(Orgname, found);
}

void delete_space(const char *name) {
    for (int i = 0; i < 8; ++i) {
        char c = name[i];
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            subname[i] = '\0';
            return;
        }
        subname[i] = c;
    }
}

} // namespace bitpane
