/*
 * Encodes the pixels in memory, writes them to a new file in the current folder, and leaves one
 * line about the outcome in title. Encoding comes first, so a failure there creates no file.
 */
#include "screenshot.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "png_out.hpp"
#include "target_file.hpp"

namespace view {

void screenshot(const unsigned char *rgb, Shape shape, char *title, std::size_t size) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    char stamp[40] = "bitpane";
    // If the local time cannot be had, the stamp stays "bitpane" and the numbering of taken names
    // still keeps files apart.
    if (localtime_r(&now, &tm) != nullptr)
        std::strftime(stamp, sizeof stamp, "bitpane-%Y%m%d-%H%M%S", &tm);
    const unsigned char *png = nullptr;
    std::size_t png_size = 0;
    char name[64];
    const char *why = encode_png(rgb, shape, &png, &png_size);
    if (why == nullptr) why = write_new_file(stamp, png, png_size, name, sizeof name);
    if (why == nullptr) {
        std::snprintf(title, size, "bitpane-view: wrote %s", name);
        return;
    }
    // The window may have been started from anywhere: the folder in full.
    static char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        std::snprintf(folder, sizeof folder, "the current folder (%s)", std::strerror(errno));
    std::snprintf(title, size, "bitpane-view: screenshot in %s: %s", folder, why);
    // Prints the finished title, so a message cut to size bytes is cut here too.
    std::fprintf(stderr, "%s\n", title);
}

} // namespace view
