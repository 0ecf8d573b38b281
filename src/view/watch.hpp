// Looking for a change of the screen through a read-only mapping: a compare
// with the mapping copies nothing, where a pread of the same bytes copies
// them first and costs the idle window a third more CPU.
#pragma once

namespace view {

// Maps what the monitor shows of the screen file open as fd. Returns
// nullptr and sets *mapped, or why it failed.
const char *watch_screen(int fd, const unsigned char **mapped);

// Ends a mapping made by watch_screen.
void unwatch_screen(const unsigned char *mapped);

// Compares the mapping with frame (kShownEnd bytes): 1 differs, 0 same, -1
// the file was cut short under the mapping (SIGBUS was caught, not died of).
int differs(const unsigned char *mapped, const unsigned char *frame);

} // namespace view
