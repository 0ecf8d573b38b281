// The host's side of the machine stand-in, for the DOS stand-in and for
// tests; the program does not include this. The machine answers questions
// about its screen and never calls into DOS.
#pragma once
#include "common/signals.hpp"

namespace pc98 {

// Runs the machine on a screen image in memory (kScreenFileSize bytes, laid
// out as the screen file) in place of the screen file.
void attach_screen(unsigned char *screen);

// Whether a fault at address is in the screen file's mapping: nullptr when
// it is not, else why the screen faulted there (cut short, or no room on
// its disk for a page of a sparse file). Safe in a signal handler.
const char *screen_fault(const void *address);
// Where the screen file is, for a message about it. Safe in a signal handler.
const char *screen_name();

// Looks whether the screen file was deleted or another renamed over it, and
// if so goes on with the file now at its location (a new black one when none
// is there). The machine does so itself when a picture begins; DOS when a
// key wait ends.
void follow_screen();

// Shows the display if this run blanked it last: for a run ended from
// outside, which leaves the display as its own end would. Safe in a signal
// handler.
void show_blanked_display();

// What the machine does when its screen file cannot be used: as a memory
// fault raises an interrupt whose vector the system set, it calls handler
// with the reason, which must not return. cleanup is what the system puts
// right when a signal ends the run: the machine arms it for the faults of
// the run's memory once it maps the screen file, and for every ending
// signal when it blanks the display, which a run ended from outside shows
// again.
using ScreenFault = void (*)(const char *why);
void set_screen_fault(ScreenFault handler, bitpane::Cleanup cleanup);

} // namespace pc98
