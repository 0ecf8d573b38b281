#include "png_out.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame.hpp"
#include "pc98/screen_file.hpp"

namespace view {

namespace {

const char *write_stream(std::FILE *out, const unsigned char *rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_stdio(&image, out, 0, rgb, 0, nullptr) == 0) {
        // image.message lives in image, which is gone once we return.
        static char message[sizeof image.message];
        std::snprintf(message, sizeof message, "%s", image.message);
        png_image_free(&image);
        return message;
    }
    return nullptr;
}

} // namespace

const char *write_png(const char *file, const unsigned char *rgb) {
    // The new name sits beside file so that the rename stays on one file system.
    char temp[pc98::kPathMax + 16];
    if (std::snprintf(temp, sizeof temp, "%s.XXXXXX", file) >= static_cast<int>(sizeof temp))
        return "name too long";
    int fd = mkstemp(temp);
    if (fd < 0) return std::strerror(errno);
    // mkstemp makes the file 0600; a picture gets what any new file would.
    mode_t mask = umask(0);
    umask(mask);
    const char *why = nullptr;
    if (fchmod(fd, 0666 & ~mask) != 0) why = std::strerror(errno);
    std::FILE *out = why == nullptr ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
        if (why == nullptr) why = std::strerror(errno);
        close(fd);
    } else {
        why = write_stream(out, rgb);
        if (why == nullptr && std::fflush(out) != 0) why = std::strerror(errno);
        if (why == nullptr && fsync(fd) != 0) why = std::strerror(errno);
        if (std::fclose(out) != 0 && why == nullptr) why = std::strerror(errno);
    }
    if (why == nullptr && std::rename(temp, file) != 0) why = std::strerror(errno);
    if (why != nullptr) unlink(temp);
    return why;
}

} // namespace view
