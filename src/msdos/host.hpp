// The host's side of the DOS stand-in, which DOS itself does not have: how a
// run ends, and what the services share to put right what they changed. The
// program does not include this; only the stand-in (and tests that replace
// one of its services) do.
#pragma once
#include <cstdint>

namespace dos {

// Installs the handlers for every way a run can end from outside and the
// cleanup at exit (src/msdos/ending.cpp). Called once, before main.
void start_run();

// What the services undo when a run ends; each may be called from a signal
// handler.
void restore_terminal();       // out of the key wait's raw mode
bool remove_incomplete_file(); // the file create_new made, unless closed whole
void finish_output();          // buffered output written, a terminal's last line ended

// Everything printed so far is written out, as before a key wait.
void flush_console();
// close() found the file created with this handle complete.
void made_whole(std::int16_t handle);

// Holds back (true), then lets through (false) the signals that end a run,
// around a step that must not be cut in two.
void hold_ending_signals(bool hold);

} // namespace dos
