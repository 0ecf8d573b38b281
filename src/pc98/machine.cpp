#include "pc98/machine.hpp"

#include "common/signals.hpp"
#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc98 {

static unsigned char *screen;          // the screen file, mapped on first touch
static unsigned char *volatile mapped; // the same, once it is the file's mapping
static char path[kPathMax];
static volatile sig_atomic_t blanked; // the last display command blanked it
static ScreenFault fault;
static bitpane::Cleanup cleanup; // the system's, for a run ended by a signal
static int screen_fd = -1;       // the mapped file, kept open to look at it
static struct stat screen_st;    // which file that is

[[noreturn]] static void lost(const char *why) {
    if (fault != nullptr) fault(why);
    abort(); // a machine without a system to end the run
}

// Maps the file at the screen location, making it and the missing folders
// of the default location when none is there: a black screen.
static const char *map_location(unsigned char **at, int *fd) {
    const char *why = screen_path(path, sizeof path, true);
    if (why != nullptr) return why;
    why = map_screen(path, true, at, fd);
    if (why != nullptr && errno == ENOENT) {
        // No signal may end the run half-way through making the file.
        bitpane::hold_ending_signals();
        why = create_screen(path);
        bitpane::release_ending_signals();
        if (why == nullptr) why = map_screen(path, true, at, fd);
    }
    return why;
}

static void keep(int fd) {
    if (fstat(fd, &screen_st) != 0) screen_st = {};
    screen_fd = fd;
}

static void open_screen() {
    int fd = -1;
    const char *why = map_location(&screen, &fd);
    if (why != nullptr) lost(why);
    keep(fd);
    mapped = screen;
    if (cleanup != nullptr) bitpane::arm_fault_signals(cleanup);
}

void follow_screen() {
    if (mapped == nullptr) return; // not opened yet, or a screen in memory
    if (still_named(path, screen_st)) return;
    // Deleted, or another file renamed over it: the run goes on with the
    // file now at the location, mapped where the old one was, so that what
    // holds a plane's address draws on the screen that the viewer shows.
    unsigned char *fresh;
    int fd = -1;
    const char *why = map_location(&fresh, &fd);
    if (why != nullptr) lost(why);
    bitpane::hold_ending_signals();
    void *moved =
        mmap(screen, kScreenFileSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (moved == MAP_FAILED) why = strerror(errno);
    munmap(fresh, kScreenFileSize);
    close(screen_fd);
    keep(fd);
    bitpane::release_ending_signals();
    if (why != nullptr) lost(why);
}

static unsigned char *machine() {
    if (screen == nullptr) open_screen();
    return screen;
}

void attach_screen(unsigned char *memory) {
    screen = memory;
}

const char *screen_fault(const void *address) {
    const unsigned char *at = static_cast<const unsigned char *>(address);
    unsigned char *m = mapped;
    if (m == nullptr || at < m || at >= m + kScreenFileSize) return nullptr;
    // Past the end of the file: someone cut it short. Within it: a hole of a
    // sparse file, for which the file system found no room.
    struct stat st;
    if (fstat(screen_fd, &st) == 0 && at - m < st.st_size) return "No space left on device";
    return "cut short while in use";
}

const char *screen_name() {
    return path;
}

void set_screen_fault(ScreenFault handler, bitpane::Cleanup on_signal) {
    fault = handler;
    cleanup = on_signal;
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
        follow_screen(); // a save's picture begins
        if (cleanup != nullptr) bitpane::arm_ending_signals(cleanup);
        machine()[kDisplayByte] = 0;
        blanked = 1;
    }
    if (value == 0x0D) {
        machine()[kDisplayByte] = 1;
        blanked = 0;
    }
}

void int86(int number, const Regs *in, Regs *out) {
    if (number == 0x18 && in->h.ah == 0x42 && in->h.ch == 0xC0) {
        follow_screen(); // a load's picture begins
        machine()[kModeByte] = 1;
    }
    *out = *in;
}

} // namespace pc98
