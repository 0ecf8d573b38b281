// The host's side of the DOS stand-in, which DOS itself does not have: how a
// run ends, and what the services share to put right what they changed. The
// program does not include this; only the stand-in (and tests that replace
// one of its services) do.
#pragma once
#include <cstdint>

namespace dos {

// Sets up how a run ends: the cleanup at exit, and the one that the
// handlers of the ending signals run once they are armed
// (src/msdos/ending.cpp). Called once, before main.
void start_run();
// Arms the handlers of every signal that ends a run, before a step leaves
// something to put right: a file being made, the terminal raw.
void arm_ending();

// What the services undo when a run ends; each may be called from a signal
// handler.
void restore_terminal();       // out of the key wait's raw mode
bool remove_incomplete_file(); // the file create_new made, unless closed whole
void finish_output();          // buffered output written, a terminal's last line ended

// Everything printed so far is written out, as before a key wait.
void flush_console();
// close() found the file created with this handle complete.
void made_whole(std::int16_t handle);

} // namespace dos
