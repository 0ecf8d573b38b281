// What the program's code run in-process writes to standard output, with
// the console's own buffer written out at each end.
#pragma once
#include <string>

// Standard output into a file of the test's temporary folder, as
// GoogleTest's CaptureStdout does in /tmp whatever TMPDIR says.
void capture_stdout();
std::string captured_stdout();
