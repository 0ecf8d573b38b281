#pragma once

namespace bitpane {

// Load mode: every file argument, at the position of the last two if they
// are numbers, with the key wait and clearing that the flags ask for.
void load_files(int argc, char **argv);

} // namespace bitpane
