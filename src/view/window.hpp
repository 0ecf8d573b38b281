#pragma once

namespace view {

// Shows the screen file at path in a window, scaled by scale, and follows
// its changes until the window is closed or Escape or q is pressed.
// Returns the exit status: 0 closed, 1 no window could be opened, 9 the
// screen file could not be used or went away.
int run_window(const char *path, int scale);

} // namespace view
