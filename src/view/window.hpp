#pragma once

#include "shape.hpp"

namespace view {

// Shows the screen file at path in a window of the given shape (full
// screen if asked), as a monitor: black, with the reason in the title,
// while there is no screen file there, and following it as it changes, is
// replaced, goes and comes back, until the window is closed or Escape or q
// is pressed. Returns the exit status: 0 closed, 1 no window could be
// opened.
int run_window(const char *path, Shape shape, bool fullscreen);

} // namespace view
