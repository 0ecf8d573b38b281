#include "pc98/machine.hpp"

#include "pc98/screen_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pc98 {

static unsigned char *screen; // the screen file, mapped on first touch

static void open_screen() {
    static char path[kPathMax];
    const char *why = screen_path(path, sizeof path, true);
    if (why == nullptr) {
        why = map_screen(path, true, &screen);
        if (why != nullptr && errno == ENOENT) {
            why = create_screen(path);
            if (why == nullptr) why = map_screen(path, true, &screen);
        }
    }
    if (why != nullptr) {
        fprintf(stderr, "bitpane: %s: %s\n", path, why);
        exit(9);
    }
}

static unsigned char *machine() {
    if (screen == nullptr) open_screen();
    return screen;
}

void attach_screen(unsigned char *memory) {
    screen = memory;
}

// Linear addresses of the four plane windows, in screen file order.
static const std::uint32_t kPlaneLinear[4] = {0xA8000, 0xB0000, 0xB8000, 0xE0000};

unsigned char *far_ptr(std::uint32_t address) {
    std::uint32_t linear = (address >> 16) * 16 + (address & 0xFFFF);
    for (int p = 0; p < 4; ++p) {
        std::uint32_t offset = linear - kPlaneLinear[p];
        if (offset < kPlaneWindow) return machine() + kPlaneBase + p * kPlaneWindow + offset;
    }
    fprintf(stderr, "bitpane: no memory at %05X\n", static_cast<unsigned>(linear));
    abort();
}

// The graphics display controller's command port.
static constexpr unsigned kGdcCommand = 0xA2;

void outp(unsigned port, unsigned char value) {
    if (port != kGdcCommand) return;
    if (value == 0x0C) machine()[kDisplayByte] = 0;
    if (value == 0x0D) machine()[kDisplayByte] = 1;
}

void int86(int number, const Regs *in, Regs *out) {
    if (number == 0x18 && in->h.ah == 0x42 && in->h.ch == 0xC0) machine()[kModeByte] = 1;
    *out = *in;
}

} // namespace pc98
