// The XBM reader on any file. The first four bytes of an input are the
// position (x in dots, y in rows, 16-bit little-endian), the rest is the
// file, loaded by load_bitmapdata from a temporary directory onto a screen
// in memory.
#include "bitmap/filename.hpp"
#include "bitmap/xbm_reader.hpp"
#include "fuzz_exit.hpp"
#include "pc98/machine.hpp"
#include "pc98/screen_file.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using pc98::kPlaneBase;
using pc98::kPlaneVisible;
using pc98::kPlaneWindow;

static unsigned char screen[pc98::kScreenFileSize];
static char dir[256];
static char file[300]; // the file on disk
static char name[300]; // the name as typed: ".xbm" is added by the program
static int file_fd = -1;

// The screen before each load: a byte that differs from offset to offset,
// the same in planes B, R and G.
static unsigned char fresh[pc98::kScreenFileSize];

static void make_fresh() {
    std::memcpy(fresh, "PC98VRAM\1", 9);
    for (int p = 0; p < 4; ++p)
        for (std::size_t o = 0; o < kPlaneWindow; ++o)
            fresh[kPlaneBase + p * kPlaneWindow + o] = static_cast<unsigned char>(o * 7 + 3);
}

static const unsigned char *plane(const unsigned char *image, int p) {
    return image + kPlaneBase + p * kPlaneWindow;
}

static void remove_dir() {
    unlink(file);
    rmdir(dir);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Echoes and messages are not looked at; keep them off the terminal.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    const char *tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::snprintf(dir, sizeof dir, "%s/bitpane-fuzz.XXXXXX", tmp != nullptr ? tmp : "/tmp");
    if (mkdtemp(dir) == nullptr) std::abort();
    std::snprintf(file, sizeof file, "%s/in.xbm", dir);
    std::snprintf(name, sizeof name, "%s/in", dir);
    file_fd = open(file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file_fd < 0) std::abort();
    std::atexit(remove_dir);
    make_fresh();
    pc98::attach_screen(screen);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    auto pos_x = static_cast<std::int16_t>(data[0] | data[1] << 8);
    auto pos_y = static_cast<std::int16_t>(data[2] | data[3] << 8);
    if (ftruncate(file_fd, 0) != 0 ||
        pwrite(file_fd, data + 4, size - 4, 0) != static_cast<ssize_t>(size - 4))
        std::abort();

    std::memcpy(screen, fresh, sizeof screen);
    int status = 0;
    try {
        bitpane::load_bitmapdata(name, pos_x, pos_y);
        if (bitpane::fp != nullptr) std::abort(); // a finished load closes its file
    } catch (const fuzz::Exit &e) {
        status = e.status;
    }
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
