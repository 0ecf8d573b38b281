#pragma once

#include "shape.hpp"

namespace view {

// Shows the screen file open as fd (named path, its first frame already in
// frame) in a window of the given shape, and follows its changes until the
// window is closed or Escape or q is pressed. Returns the exit status: 0
// closed, 1 no window could be opened, 9 the screen file went away or stopped
// being a screen file.
int run_window(const char *path, int fd, unsigned char *frame, Shape shape);

} // namespace view
