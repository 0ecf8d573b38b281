#include "pc98/machine.hpp"

#include "msdos/dos.hpp"
#include "pc98/screen_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace pc98 {

static unsigned char *screen;          // the screen file, mapped on first touch
static unsigned char *volatile mapped; // the same, once it is the file's mapping
static char path[kPathMax];
static volatile sig_atomic_t blanked; // the last display command blanked it

// A mapped page past the end of the file faults: someone cut the screen file
// short under the run. The run ends as for a screen file it cannot use.
static void on_bus_error(int number, siginfo_t *info, void *) {
    const unsigned char *at = static_cast<const unsigned char *>(info->si_addr);
    unsigned char *m = mapped;
    if (info->si_code <= 0 || m == nullptr || at < m || at >= m + kScreenFileSize) {
        signal(number, SIG_DFL); // not ours: the fault comes again and ends the run
        if (info->si_code <= 0) raise(number);
        return;
    }
    dos::restore_terminal();
    dos::finish_output();
    dos::remove_incomplete_file();
    static const char kWhat[] = ": cut short while in use\n";
    char line[sizeof path + 64] = "bitpane: ";
    std::size_t n = strlen(line), p = strlen(path);
    memcpy(line + n, path, p);
    memcpy(line + n + p, kWhat, sizeof kWhat - 1);
    ssize_t ignored = write(STDERR_FILENO, line, n + p + sizeof kWhat - 1);
    (void)ignored;
    _exit(9);
}

static void open_screen() {
    struct sigaction act = {};
    act.sa_sigaction = on_bus_error;
    act.sa_flags = SA_SIGINFO;
    sigfillset(&act.sa_mask);
    sigaction(SIGBUS, &act, nullptr);
    const char *why = screen_path(path, sizeof path, true);
    if (why == nullptr) {
        why = map_screen(path, true, &screen);
        if (why != nullptr && errno == ENOENT) {
            dos::hold_ending_signals(true); // none may leave a half-made file
            why = create_screen(path);
            dos::hold_ending_signals(false);
            if (why == nullptr) why = map_screen(path, true, &screen);
        }
    }
    mapped = screen;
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
