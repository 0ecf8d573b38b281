// The XBM reader on any file. The first four bytes of an input are the
// position (x in dots, y in rows, 16-bit little-endian), the rest is the
// file, loaded by load_bitmapdata from a temporary directory onto a screen
// in memory. A plain model of the reader, written here from the rules of
// the format with fgets, strstr and strchr, must give the same status and
// the same planes.
#include "bitmap/filename.hpp"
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
};
static Outcome loaded, modelled;
static char input_file[300]; // the model opens it by its full name

// The model's digit value: 0 to 9, then every letter from 10 to 35.
static int model_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// Blanks and 09h to 0Dh skipped, one sign, digits in 32 bits, the low 16 kept.
static std::int16_t model_atoi(const char *s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool minus = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    std::uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<std::uint32_t>(*s++ - '0');
    return static_cast<std::int16_t>(minus ? 0u - v : v);
}

// The reader as the rules of the format put it, one value after the other
// on the lines fgets cuts into a buffer of 800. Returns the exit status of
// the load: 0 when it ends, else the message number + 1.
static int model_load(std::int16_t pos_x, std::int16_t pos_y, unsigned char *image) {
    unsigned char *planes[3];
    for (int p = 0; p < 3; ++p) planes[p] = image + ScreenImage::offset(p, 0);
    image[pc98::kModeByte] = 1;
    image[pc98::kDisplayByte] = 1;
    std::FILE *f = std::fopen(input_file, "rb");
    if (f == nullptr) std::abort();
    char line[800];
    auto status = [f](int message) {
        std::fclose(f);
        return message;
    };
    std::int16_t size[2];
    const char *const keyword[3] = {"_width", "_height", "static"};
    for (int type = 0; type < 3; ++type) {
        const char *at;
        do {
            if (std::fgets(line, sizeof line, f) == nullptr) return status(type == 2 ? 7 : 4);
        } while ((at = std::strstr(line, keyword[type])) == nullptr);
        if (type == 2) break;
        size[type] = model_atoi(at + std::strlen(keyword[type]));
        if (size[type] == 0) return status(4);
        if (type == 0) {
            auto bytes = static_cast<std::int16_t>(size[0] / 8 + (size[0] % 8 != 0));
            pos_x = static_cast<std::int16_t>(pos_x / 8);
            if (size[0] > 640)
                pos_x = 0;
            else if (bytes + pos_x > 80)
                pos_x = static_cast<std::int16_t>(80 - bytes);
        } else if (size[1] > 400) {
            pos_y = 0;
        } else if (static_cast<int>(pos_y) + size[1] > 400) {
            pos_y = static_cast<std::int16_t>(400 - size[1]);
        }
    }
    auto bytes = static_cast<std::int16_t>(size[0] / 8 + (size[0] % 8 != 0));
    auto datamax = static_cast<std::uint32_t>(static_cast<std::int32_t>(bytes) * size[1]);
    std::int16_t x_count = 0, y_count = 0;
    for (;;) {
        if (std::fgets(line, sizeof line, f) == nullptr) return status(7);
        for (char *bp = line; std::strlen(bp) > 7;) {
            char *x = std::strchr(bp, 'x');
            if (x == nullptr) break;
            bp = x + 1;
            int a = model_digit(bp[0]);
            if (a < 0) return status(2);
            int b = model_digit(bp[1]);
            unsigned value = static_cast<unsigned>(b < 0 ? a : a * 16 + b) & 0xFF;
            auto column = static_cast<std::int16_t>(x_count + pos_x);
            auto row = static_cast<std::int16_t>(y_count + pos_y);
            if (column >= 0 && column < 80 && row >= 0 && row < 400) {
                unsigned reversed = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (value & (1u << bit)) reversed |= 0x80u >> bit;
                for (unsigned char *plane : planes)
                    plane[row * 80 + column] = static_cast<unsigned char>(~reversed);
            }
            x_count = static_cast<std::int16_t>(x_count + 1);
            if (x_count == bytes) {
                x_count = 0;
                y_count = static_cast<std::int16_t>(y_count + 1);
            }
            if (--datamax == 0) return status(0);
        }
        if (datamax == 0 || static_cast<std::int16_t>(y_count + pos_y) >= 400) return status(0);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Echoes and messages go to a file in memory, off the terminal.
    std::fflush(stdout);
    int out = memfd_create("reader_fuzz_output", MFD_CLOEXEC);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) std::abort();
    close(out);
    name = fuzz::make_input_file();
    std::snprintf(input_file, sizeof input_file, "%s.xbm", name);
    make_fresh();
    pc98::attach_screen(screen);
    return 0;
}

static void load(std::int16_t pos_x, std::int16_t pos_y, Outcome &o) {
    std::memcpy(screen, fresh, sizeof screen);
    if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
    o.status = 0;
    try {
        bitpane::load_bitmapdata(name, pos_x, pos_y);
        if (bitpane::fp != nullptr) std::abort(); // a finished load closes its file
    } catch (const ExitCalled &e) {
        o.status = e.status;
    }
    dos::flush_console();
    std::memcpy(o.screen, screen, sizeof screen);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    auto pos_x = static_cast<std::int16_t>(data[0] | data[1] << 8);
    auto pos_y = static_cast<std::int16_t>(data[2] | data[3] << 8);
    fuzz::write_input(data + 4, size - 4);

    load(pos_x, pos_y, loaded);
    std::memcpy(modelled.screen, fresh, sizeof fresh);
    modelled.status = model_load(pos_x, pos_y, modelled.screen);
    if (modelled.status != loaded.status ||
        std::memcmp(modelled.screen, loaded.screen, sizeof screen) != 0) {
        std::fprintf(stderr, "the reader and its model differ: status %d, model %d\n",
                     loaded.status, modelled.status);
        std::abort();
    }
    int status = loaded.status;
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
