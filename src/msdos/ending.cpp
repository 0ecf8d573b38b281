// Every way a run ends, in one place: its own end (main returning, a fatal
// message), a signal from outside, and a screen file that it can no longer
// use. Each goes through the one cleanup below. The handlers are armed only
// once there is something to put right: a usage text installs none.
#include "common/signals.hpp"
#include "msdos/dos.hpp"
#include "msdos/host.hpp"
#include "pc98/host.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace dos {

enum class Ending {
    kExit,       // the program's own end
    kSignal,     // a signal from outside
    kScreenLost, // the screen file cannot be used, or was cut short under the run
};

// What the stand-ins changed, put right. Safe in a signal handler.
static void put_right(Ending how) {
    restore_terminal();
    remove_incomplete_file();
    // The program's own end leaves the display as the program last set it;
    // and a screen that is gone or cut short cannot take the store.
    if (how == Ending::kSignal) pc98::show_blanked_display();
    finish_output();
}

// One English line about the screen file, then status 9. The output is out
// and the terminal's line ended first, so that the reason is a line of its
// own.
[[noreturn]] static void end_for_screen(const char *why) {
    put_right(Ending::kScreenLost);
    const char *parts[] = {"bitpane: ", pc98::screen_name(), ": ", why, "\n"};
    char line[4096 + 256];
    std::size_t n = 0;
    for (const char *part : parts) {
        std::size_t size = strlen(part);
        if (size > sizeof line - n) size = sizeof line - n;
        memcpy(line + n, part, size);
        n += size;
    }
    ssize_t ignored = ::write(STDERR_FILENO, line, n);
    (void)ignored;
    _exit(9);
}

// A run ended by a signal first puts right what the stand-ins changed; the
// signal then ends it. A page of the screen file that faults ends it as a
// screen it cannot use.
static void on_ending_signal(int number, const siginfo_t *info) {
    if (number == SIGBUS && info != nullptr && info->si_code > 0)
        if (const char *why = pc98::screen_fault(info->si_addr)) end_for_screen(why);
    put_right(Ending::kSignal);
}

static bool started; // by start_run: a test that runs the program's code in-process arms nothing

static void at_exit() {
    put_right(Ending::kExit);
}

void arm_ending() {
    if (started) bitpane::arm_ending_signals(on_ending_signal);
}

void start_run() {
    // DOS has no such signals: a write past the file size limit or to a
    // closed pipe is a write that fails.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    pc98::set_screen_fault(end_for_screen, on_ending_signal);
    atexit(at_exit);
    started = true;
}

} // namespace dos
