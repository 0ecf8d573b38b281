#include "png_out.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include "common/ending_signals.hpp"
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
    g_errno = write_all(g_fd, data, size);
    if (g_errno != 0) png_error(png, "write failed");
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
    // Rows of a bit-plane picture repeat one another; one filter that says
    // so costs half the time of libpng trying each on every row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int r = 0; r < height_of(shape); ++r) {
        shape_row(rgb, shape, r, g_row);
        png_write_row(png, g_row);
    }
    png_write_end(png, nullptr);
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Follows symbolic links from file to what they name, which need not exist,
// or to the name of a descriptor, which *fd then gets.
const char *follow_links(const char *file, char *target, int *fd) {
    if (std::strlen(file) >= pc98::kPathMax) return std::strerror(ENAMETOOLONG);
    std::strcpy(target, file);
    for (int hops = 0;; ++hops) {
        *fd = descriptor_named(target);
        if (*fd >= 0) return nullptr;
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

// The new name of a file being replaced, for a signal that ends the run
// before it has been renamed over the old one.
char g_temp[pc98::kPathMax + 16];
volatile sig_atomic_t g_have_temp = 0;
sigset_t g_ending;
struct sigaction g_before[NSIG];
bool g_caught[NSIG];

void remove_temp(int number) {
    if (g_have_temp != 0) unlink(g_temp);
    // SA_RESETHAND has put the default action back; the signal, held until
    // this returns, then ends the run as it would have without us.
    raise(number);
}

// Only signals that would end the run are caught: one the caller ignores
// stays ignored, and one with a handler of its own (SDL's, in the window)
// does not end the run, so the picture is finished and renamed.
void catch_ending_signals(bool on) {
    if (!on) {
        bitpane::for_each_ending_signal([](int number) {
            if (g_caught[number]) sigaction(number, &g_before[number], nullptr);
            g_caught[number] = false;
        });
        return;
    }
    struct sigaction act {};
    act.sa_handler = remove_temp;
    act.sa_flags = SA_RESETHAND;
    act.sa_mask = g_ending;
    bitpane::for_each_ending_signal([&](int number) {
        if (sigaction(number, &act, &g_before[number]) != 0) return;
        g_caught[number] =
            (g_before[number].sa_flags & SA_SIGINFO) == 0 && g_before[number].sa_handler == SIG_DFL;
        if (!g_caught[number]) sigaction(number, &g_before[number], nullptr);
    });
}

// What replace says when the old file can only be written in place, as cp
// and > do: a writable file of another user, or one in a sticky folder.
const char kWriteInPlace[] = "written in place";

// The old file's owner and group, where the new one did not get them.
const char *take_owner(int fd, const struct stat &old) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (st.st_uid == old.st_uid && st.st_gid == old.st_gid) return nullptr;
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return nullptr;
    if (errno == EPERM) return kWriteInPlace;
    static char why[128];
    std::snprintf(why, sizeof why, "cannot keep its owner and group: %s", std::strerror(errno));
    return why;
}

// Writes a new file at target, or replaces the one that old describes.
const char *replace(const char *target, const struct stat *old, const unsigned char *rgb,
                    Shape shape) {
    mode_t mode = 0;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The new name sits beside target so that the rename stays on one file system.
    if (std::snprintf(g_temp, sizeof g_temp, "%s.XXXXXX", target) >=
        static_cast<int>(sizeof g_temp))
        return std::strerror(ENAMETOOLONG);
    sigemptyset(&g_ending);
    bitpane::for_each_ending_signal([](int number) { sigaddset(&g_ending, number); });
    bitpane::hold_signals(g_ending, true);
    catch_ending_signals(true);
    int fd = mkstemp(g_temp);
    int err = errno;
    g_have_temp = fd >= 0;
    bitpane::hold_signals(g_ending, false);
    const char *why = fd < 0 ? std::strerror(err) : nullptr;
    // The owner first: a change of owner clears the set-id bits.
    if (why == nullptr && old != nullptr) why = take_owner(fd, *old);
    if (why == nullptr && fchmod(fd, mode) != 0) why = std::strerror(errno);
    if (why == nullptr) why = write_png_to(fd, rgb, shape);
    if (why == nullptr && fsync(fd) != 0) why = std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    bitpane::hold_signals(g_ending, true);
    if (why == nullptr && std::rename(g_temp, target) != 0)
        why = old != nullptr && (errno == EPERM || errno == EACCES) ? kWriteInPlace
                                                                    : std::strerror(errno);
    if (why != nullptr && fd >= 0) unlink(g_temp);
    g_have_temp = 0;
    catch_ending_signals(false);
    bitpane::hold_signals(g_ending, false);
    return why;
}

const char *in_place(int fd, const unsigned char *rgb, Shape shape, const struct stat &screen) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (same_file(st, screen)) return kIsScreen;
    return write_png_to(fd, rgb, shape);
}

} // namespace

int write_all(int fd, const void *data, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int descriptor_named(const char *file) {
    if (std::strcmp(file, "-") == 0 || std::strcmp(file, "/dev/stdout") == 0) return 1;
    if (std::strcmp(file, "/dev/stdin") == 0) return 0;
    if (std::strcmp(file, "/dev/stderr") == 0) return 2;
    static const char *const kFolders[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"};
    for (const char *folder : kFolders) {
        std::size_t n = std::strlen(folder);
        if (std::strncmp(file, folder, n) != 0) continue;
        const char *digits = file + n;
        std::size_t count = std::strspn(digits, "0123456789");
        if (count == 0 || count > 9 || digits[count] != '\0') return -1;
        return static_cast<int>(std::strtol(digits, nullptr, 10));
    }
    return -1;
}

const char *check_descriptor(int fd, bool terminal_ok) {
    static const char *const kStandard[] = {"standard input", "standard output", "standard error"};
    static char why[64];
    if (fcntl(fd, F_GETFL) < 0) {
        if (fd <= 2)
            std::snprintf(why, sizeof why, "%s is closed", kStandard[fd]);
        else
            std::snprintf(why, sizeof why, "descriptor %d is not open", fd);
        return why;
    }
    if (!terminal_ok && isatty(fd)) {
        std::snprintf(why, sizeof why, "%s is a terminal; a PNG would garble it",
                      fd <= 2 ? kStandard[fd] : "that descriptor");
        return why;
    }
    return nullptr;
}

const char *write_png_to(int fd, const unsigned char *rgb, Shape shape) {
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

const char *write_png(const char *file, const unsigned char *rgb, Shape shape,
                      const struct stat &screen) {
    char target[pc98::kPathMax];
    int fd = -1;
    if (const char *why = follow_links(file, target, &fd); why != nullptr) return why;
    if (fd >= 0) return in_place(fd, rgb, shape, screen);
    struct stat st;
    if (stat(target, &st) != 0) {
        if (errno != ENOENT) return std::strerror(errno);
        return replace(target, nullptr, rgb, shape);
    }
    if (same_file(st, screen)) return kIsScreen;
    int truncate = 0;
    if (S_ISREG(st.st_mode)) {
        // As the shell's > would: with the effective ids, so that root may.
        if (faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return std::strerror(errno);
        const char *why = replace(target, &st, rgb, shape);
        if (why != kWriteInPlace) return why;
        truncate = O_TRUNC;
    }
    // No O_CREAT: a FIFO or a device is only written to, and a file written
    // in place keeps its owner, group and mode.
    fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
    if (fd < 0) return std::strerror(errno);
    const char *why = in_place(fd, rgb, shape, screen);
    if (close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    return why;
}

} // namespace view
