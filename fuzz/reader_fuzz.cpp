// The XBM reader on any file. The first four bytes of an input are the
// position (x in dots, y in rows, 16-bit little-endian), the rest is the
// file, loaded by load_bitmapdata from a temporary directory onto a screen
// in memory. Each input is loaded twice, with the fast scan and value by
// value only: screen, output and status must come out the same.
#include "bitmap/filename.hpp"
#include "bitmap/xbm_fast_scan.hpp"
#include "bitmap/xbm_reader.hpp"
#include "input_file.hpp"
#include "msdos/dos.hpp"
#include "msdos/host.hpp"
#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"
#include "support/exit_trap.hpp"
#include "support/screen_image.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using pc98::kPlaneVisible;
using pc98::kPlaneWindow;

static unsigned char screen[pc98::kScreenFileSize];
static const char *name; // the input file as typed

// The screen before each load: a byte that differs from offset to offset,
// the same in planes B, R and G.
static unsigned char fresh[pc98::kScreenFileSize];

static void make_fresh() {
    ScreenImage::put_header(fresh);
    for (int p = 0; p < 4; ++p)
        for (std::size_t o = 0; o < kPlaneWindow; ++o)
            fresh[ScreenImage::offset(p, o)] = static_cast<unsigned char>(o * 7 + 3);
}

static const unsigned char *plane(const unsigned char *image, int p) {
    return image + ScreenImage::offset(p, 0);
}

// What one load gave.
struct Outcome {
    int status;
    unsigned char screen[pc98::kScreenFileSize];
    char output[8192]; // echoes and messages
    ssize_t output_size;
};
static Outcome fast, reference;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Echoes and messages go to a file in memory, off the terminal.
    std::fflush(stdout);
    int out = memfd_create("reader_fuzz_output", MFD_CLOEXEC);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) std::abort();
    close(out);
    name = fuzz::make_input_file();
    make_fresh();
    pc98::attach_screen(screen);
    return 0;
}

static void load(std::int16_t pos_x, std::int16_t pos_y, bool value_by_value, Outcome &o) {
    std::memcpy(screen, fresh, sizeof screen);
    if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
    bitpane::skip_fast_scan = value_by_value;
    o.status = 0;
    try {
        bitpane::load_bitmapdata(name, pos_x, pos_y);
        if (bitpane::fp != nullptr) std::abort(); // a finished load closes its file
    } catch (const ExitCalled &e) {
        o.status = e.status;
    }
    dos::flush_console();
    std::memcpy(o.screen, screen, sizeof screen);
    std::memset(o.output, 0, sizeof o.output);
    o.output_size = pread(STDOUT_FILENO, o.output, sizeof o.output, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    auto pos_x = static_cast<std::int16_t>(data[0] | data[1] << 8);
    auto pos_y = static_cast<std::int16_t>(data[2] | data[3] << 8);
    fuzz::write_input(data + 4, size - 4);

    load(pos_x, pos_y, false, fast);
    load(pos_x, pos_y, true, reference);
    if (reference.status != fast.status || reference.output_size != fast.output_size ||
        std::memcmp(reference.output, fast.output, sizeof fast.output) != 0 ||
        std::memcmp(reference.screen, fast.screen, sizeof screen) != 0) {
        std::fprintf(stderr, "the fast scan and the value-by-value scan differ\n");
        std::abort();
    }
    int status = fast.status;
    // Only messages 1 (bad data), 3 (not XBM) and 6 (too little data) can
    // end a load of a file that exists.
    if (status != 0 && status != 2 && status != 4 && status != 7) std::abort();
    if (screen[pc98::kModeByte] != 1 || screen[pc98::kDisplayByte] != 1) std::abort();
    // Every dot drawn has B = R = G; plane I and the hidden bytes stay.
    if (std::memcmp(plane(screen, 0), plane(screen, 2), kPlaneWindow) != 0 ||
        std::memcmp(plane(screen, 1), plane(screen, 2), kPlaneWindow) != 0 ||
        std::memcmp(plane(screen, 3), plane(fresh, 3), kPlaneWindow) != 0 ||
        std::memcmp(plane(screen, 2) + kPlaneVisible, plane(fresh, 2) + kPlaneVisible,
                    kPlaneWindow - kPlaneVisible) != 0)
        std::abort();
    return 0;
}
