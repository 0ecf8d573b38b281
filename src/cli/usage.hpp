#pragma once

namespace bitpane {

// The usage text: 0 the short form, any other value the long form.
void disp_usage(int SubUsage);
// The line "bitpane 1.01", for --version.
void disp_version();

} // namespace bitpane
