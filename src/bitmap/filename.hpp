// File names as typed, completed with ".xbm", and the file they open.
#pragma once
#include "msdos/dos.hpp"

#include <cstdint>

namespace bitpane {

constexpr int kNameMax = 4096; // the longest name this host opens, and its NUL

extern dos::fcb blk;                // last path component, parsed
extern char OpenFilename[kNameMax]; // the name opened or created
extern char subname[9];             // identifier prefix of the XBM header
extern dos::FILE *fp;               // the XBM file being read
extern std::int16_t fd;             // the XBM file being written

// OpenMode 0 opens for reading into fp, 1 creates a new file into fd.
void OpenBitmapfile(const char *Orgname, int OpenMode);
void MakeFilename(const char *Orgname, int OpenMode);
// Whether a load of Orgname would find a regular file, looked up without an
// echo and without opening it.
bool FindBitmapfile(const char *Orgname);
void delete_space(const char *name);

} // namespace bitpane
