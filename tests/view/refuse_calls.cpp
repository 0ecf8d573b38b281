// Preloaded into a viewer run (LD_PRELOAD) to make errors real that a file
// system seldom gives: an open of the file named by REFUSE_OPEN fails with
// EPERM, and fstat of a descriptor opened from the file named by
// REFUSE_FSTAT (or of descriptor N, for "#N") fails with EIO, as do a
// pread of one opened from the file named by REFUSE_READ and the close of
// one opened from the file named by REFUSE_CLOSE (which closes it all the
// same, as a close that reports data lost does).
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_refused_fd = -2;
int g_unread_fd = -2;
int g_unclosed_fd = -2;

bool named(const char *variable, const char *path) {
    const char *value = std::getenv(variable);
    return value != nullptr && path != nullptr && std::strcmp(value, path) == 0;
}

int refused_fd() {
    const char *value = std::getenv("REFUSE_FSTAT");
    if (value != nullptr && value[0] == '#') return std::atoi(value + 1);
    return g_refused_fd;
}

template <typename F> F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int opened(const char *path, int fd) {
    if (fd >= 0 && named("REFUSE_FSTAT", path)) g_refused_fd = fd;
    if (fd >= 0 && named("REFUSE_READ", path)) g_unread_fd = fd;
    if (fd >= 0 && named("REFUSE_CLOSE", path)) g_unclosed_fd = fd;
    return fd;
}

mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int openat(int dir, const char *path, int flags, ...) {
    if (named("REFUSE_OPEN", path)) {
        errno = EPERM;
        return -1;
    }
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    static auto real = next<int (*)(int, const char *, int, ...)>("openat");
    return opened(path, real(dir, path, flags, mode));
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return openat(AT_FDCWD, path, flags, mode);
}

int fstat(int fd, struct stat *st) {
    if (fd >= 0 && fd == refused_fd()) {
        errno = EIO;
        return -1;
    }
    static auto real = next<int (*)(int, struct stat *)>("fstat");
    return real(fd, st);
}

// The 64-bit calls are the same calls on a 64-bit system, structures and
// all.
int fstat64(int fd, struct stat64 *st) {
    return fstat(fd, reinterpret_cast<struct stat *>(st));
}

ssize_t pread(int fd, void *data, size_t size, off_t at) {
    if (fd >= 0 && fd == g_unread_fd) {
        errno = EIO;
        return -1;
    }
    static auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    return real(fd, data, size, at);
}

int close(int fd) {
    static auto real = next<int (*)(int)>("close");
    int status = real(fd);
    if (status != 0 || fd != g_unclosed_fd) return status;
    g_unclosed_fd = -2;
    errno = EIO;
    return -1;
}

int open64(const char *, int, ...) __attribute__((alias("open")));
int openat64(int, const char *, int, ...) __attribute__((alias("openat")));
ssize_t pread64(int, void *, size_t, off64_t) __attribute__((alias("pread")));
}
