// The process end of the fuzz targets: a fatal message returns to the fuzz
// entry as an exception instead of ending the process.
#pragma once

namespace fuzz {

struct Exit {
    int status;
};

} // namespace fuzz
