#include "bitmap/filename.hpp"

#include "screen/messages.hpp"

#include <cstring>

namespace bitpane {

dos::fcb blk;
char OpenFilename[kNameMax];
char subname[9];
std::FILE *fp;
std::int16_t fd;

void MakeFilename(const char *Orgname, int /*OpenMode*/) {
    dos::print("\n[%s]", Orgname);
    // Both separators end a directory part here, as both work on this host.
    const char *NameP = Orgname;
    for (const char *p = Orgname; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') NameP = p + 1;
    if (dos::parsfnm(NameP, &blk, 1) == nullptr) disp_errmess(7);
    const char *format = memcmp(blk.fcb_ext, "   ", 3) == 0 ? "%s.xbm" : "%s";
    int n = snprintf(OpenFilename, sizeof OpenFilename, format, Orgname);
    if (n < 0 || n >= kNameMax) disp_errmess(7);
}

void OpenBitmapfile(const char *Orgname, int OpenMode) {
    MakeFilename(Orgname, OpenMode);
    if (OpenMode == 0) {
        fp = dos::open_read(OpenFilename);
        if (fp == nullptr) disp_errmess(5);
    } else {
        fd = dos::create_new(OpenFilename);
        if (fd == -1) disp_errmess(4);
    }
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
