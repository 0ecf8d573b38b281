// Decodes an XBM file with libX11 (XReadBitmapFileData, no display needed)
// and writes it as a raw PBM on standard output: a third reader, apart from
// netpbm and bitpane.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.xbm\n", argv[0]);
        return 2;
    }
    unsigned width = 0, height = 0;
    unsigned char *data = nullptr;
    int x_hot, y_hot;
    int rc = XReadBitmapFileData(argv[1], &width, &height, &data, &x_hot, &y_hot);
    if (rc != BitmapSuccess) {
        std::fprintf(stderr, "%s: XReadBitmapFileData gives %d\n", argv[1], rc);
        return 1;
    }
    // XBM keeps the leftmost dot in bit 0, PBM in bit 7; both call ink 1.
    std::printf("P4\n%u %u\n", width, height);
    unsigned row_bytes = (width + 7) / 8;
    for (unsigned i = 0; i < row_bytes * height; ++i) {
        unsigned v = data[i], r = 0;
        for (int b = 0; b < 8; ++b)
            if (v & (1u << b)) r |= 0x80u >> b;
        std::putchar(static_cast<int>(r));
    }
    XFree(data);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
