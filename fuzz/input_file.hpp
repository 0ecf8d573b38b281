// The file through which a fuzz input reaches the reader, which opens files
// by name: one per process, in tmpfs when there is one.
#pragma once
#include <cstddef>

namespace fuzz {

// Makes the file; its name as typed (without ".xbm", which the program adds).
const char *make_input_file();
void write_input(const void *data, std::size_t size);

} // namespace fuzz
