#include "png_out.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include "frame.hpp"
#include "pc98/screen_file.hpp"

namespace view {

namespace {

const char kIsScreen[] = "that is the screen file; it is not written over";

// What the encoder writes into, kept outside its frame because of setjmp.
int g_fd = -1;
int g_errno = 0;
char g_message[256];
unsigned char g_row[std::size_t{kWidth} * kMaxScale * 3];

void put(png_structp png, png_bytep data, png_size_t size) {
    while (size > 0) {
        ssize_t n = write(g_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_errno = n < 0 ? errno : EIO;
            png_error(png, "write failed");
        }
        data += n;
        size -= static_cast<png_size_t>(n);
    }
}

void flush(png_structp) {}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    std::snprintf(g_message, sizeof g_message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_image(png_structp png, png_infop info, const unsigned char *rgb, Shape shape) {
    png_set_write_fn(png, nullptr, put, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_of(shape)),
                 static_cast<png_uint_32>(height_of(shape)), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int r = 0; r < height_of(shape); ++r) {
        shape_row(rgb, shape, r, g_row);
        png_write_row(png, g_row);
    }
    png_write_end(png, nullptr);
}

const char *encode(int fd, const unsigned char *rgb, Shape shape) {
    g_fd = fd;
    g_errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return "cannot start the PNG encoder";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot start the PNG encoder";
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return g_errno != 0 ? std::strerror(g_errno) : g_message;
    }
    write_image(png, info, rgb, shape);
    png_destroy_write_struct(&png, &info);
    return nullptr;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Follows symbolic links from file to what they name, which need not exist.
const char *follow_links(const char *file, char *target) {
    if (std::strlen(file) >= pc98::kPathMax) return std::strerror(ENAMETOOLONG);
    std::strcpy(target, file);
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(target, &st) != 0 || !S_ISLNK(st.st_mode)) return nullptr;
        if (hops == 40) return std::strerror(ELOOP);
        char link[pc98::kPathMax];
        ssize_t n = readlink(target, link, sizeof link);
        if (n < 0) return std::strerror(errno);
        if (static_cast<std::size_t>(n) == sizeof link) return std::strerror(ENAMETOOLONG);
        link[n] = '\0';
        // A relative link is read from the folder that holds it.
        const char *slash = link[0] == '/' ? nullptr : std::strrchr(target, '/');
        std::size_t keep = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
        if (keep + static_cast<std::size_t>(n) >= pc98::kPathMax)
            return std::strerror(ENAMETOOLONG);
        std::memcpy(target + keep, link, static_cast<std::size_t>(n) + 1);
    }
}

const char *replace(const char *target, mode_t mode, const unsigned char *rgb, Shape shape) {
    // The new name sits beside target so that the rename stays on one file system.
    char temp[pc98::kPathMax + 16];
    std::snprintf(temp, sizeof temp, "%s.XXXXXX", target);
    int fd = mkstemp(temp);
    if (fd < 0) return std::strerror(errno);
    const char *why = nullptr;
    if (fchmod(fd, mode) != 0) why = std::strerror(errno);
    if (why == nullptr) why = encode(fd, rgb, shape);
    if (why == nullptr && fsync(fd) != 0) why = std::strerror(errno);
    if (close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    if (why == nullptr && std::rename(temp, target) != 0) why = std::strerror(errno);
    if (why != nullptr) unlink(temp);
    return why;
}

const char *in_place(int fd, const unsigned char *rgb, Shape shape, const struct stat &screen) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (same_file(st, screen)) return kIsScreen;
    return encode(fd, rgb, shape);
}

} // namespace

const char *write_png(const char *file, const unsigned char *rgb, Shape shape,
                      const struct stat &screen) {
    if (std::strcmp(file, "-") == 0) return in_place(STDOUT_FILENO, rgb, shape, screen);
    char target[pc98::kPathMax];
    if (const char *why = follow_links(file, target); why != nullptr) return why;
    struct stat st;
    if (stat(target, &st) != 0) {
        if (errno != ENOENT) return std::strerror(errno);
        mode_t mask = umask(0);
        umask(mask);
        return replace(target, 0666 & ~mask, rgb, shape);
    }
    if (same_file(st, screen)) return kIsScreen;
    if (S_ISREG(st.st_mode)) return replace(target, st.st_mode & 07777, rgb, shape);
    // No O_CREAT nor O_TRUNC: a FIFO or a device is only written to.
    int fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const char *why = in_place(fd, rgb, shape, screen);
    if (close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    return why;
}

} // namespace view
