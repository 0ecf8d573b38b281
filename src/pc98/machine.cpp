#include "pc98/machine.hpp"

#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc98 {

static unsigned char *screen;          // the screen file, mapped on first touch
static unsigned char *volatile mapped; // the same, once it is the file's mapping
static char path[kPathMax];
static volatile sig_atomic_t blanked; // the last display command blanked it
static ScreenFault fault;

static void open_screen() {
    const char *why = screen_path(path, sizeof path, true);
    if (why == nullptr) {
        why = map_screen(path, true, &screen);
        if (why != nullptr && errno == ENOENT) {
            // No signal may end the run half-way and leave a half-made file.
            sigset_t all, before;
            sigfillset(&all);
            sigprocmask(SIG_BLOCK, &all, &before);
            why = create_screen(path);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            if (why == nullptr) why = map_screen(path, true, &screen);
        }
    }
    mapped = screen;
    if (why == nullptr) return;
    if (fault != nullptr) fault(why);
    abort(); // a machine without a system to end the run
}

static unsigned char *machine() {
    if (screen == nullptr) open_screen();
    return screen;
}

void attach_screen(unsigned char *memory) {
    screen = memory;
}

bool is_screen(const void *address) {
    const unsigned char *at = static_cast<const unsigned char *>(address);
    unsigned char *m = mapped;
    return m != nullptr && at >= m && at < m + kScreenFileSize;
}

const char *screen_name() {
    return path;
}

void set_screen_fault(ScreenFault handler) {
    fault = handler;
}

void show_blanked_display() {
    if (blanked && screen != nullptr) screen[kDisplayByte] = 1;
    blanked = 0;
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
    if (value == 0x0C) {
        machine()[kDisplayByte] = 0;
        blanked = 1;
    }
    if (value == 0x0D) {
        machine()[kDisplayByte] = 1;
        blanked = 0;
    }
}

void int86(int number, const Regs *in, Regs *out) {
    if (number == 0x18 && in->h.ah == 0x42 && in->h.ch == 0xC0) machine()[kModeByte] = 1;
    *out = *in;
}

} // namespace pc98
