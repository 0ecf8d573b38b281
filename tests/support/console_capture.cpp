/*
 * Swaps descriptor 1 for a fresh temporary file, then puts the old one back and hands over the
 * bytes; one saved descriptor and one path serve both calls, so captures come in pairs and cannot
 * nest.
 */
#include "support/console_capture.hpp"

#include "msdos/host.hpp"
#include "support/fixtures.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

static std::string capture_path;
static int saved_stdout = -1;

void capture_stdout() {
    dos::flush_console();
    capture_path = (std::filesystem::temp_directory_path() / "bitpane-stdout-XXXXXX").string();
    int fd = mkstemp(capture_path.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    saved_stdout = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

std::string captured_stdout() {
    // Written out while descriptor 1 is still the file, or late text would escape the capture.
    dos::flush_console();
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    saved_stdout = -1;
    std::string out = read_file(capture_path);
    unlink(capture_path.c_str());
    return out;
}
