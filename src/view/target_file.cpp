#include "target_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef BITPANE_VIEW_ATTRIBUTES
#include <acl/libacl.h>
#include <attr/libattr.h>
#else
#include <sys/xattr.h>
#endif

#include "common/signals.hpp"
#include "common/write_all.hpp"
#include "pc98/screen_file.hpp"

namespace view {

namespace {

const char kIsScreen[] = "that is the screen file; it is not written over";
const char kIsTerminal[] = "that is a terminal; a PNG would garble it";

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

void remove_temp(int, const siginfo_t *) {
    if (g_have_temp != 0) unlink(g_temp);
}

// What replace says when the old file can only be written in place, as cp
// and > do: a writable file of another user, one in a sticky folder or in
// a folder the user may not write, or one whose attributes cannot be kept.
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

// The old file's access control list and other extended attributes on the
// new one. What cannot be copied is kept by writing the old file in place.
const char *take_attributes(const char *target, int old_fd, int fd) {
#ifdef BITPANE_VIEW_ATTRIBUTES
    if (perm_copy_fd(target, old_fd, g_temp, fd, nullptr) != 0) return kWriteInPlace;
    if (attr_copy_fd(target, old_fd, g_temp, fd, nullptr, nullptr) != 0) return kWriteInPlace;
    return nullptr;
#else
    // Built without the libraries that copy them: a file that has any is
    // written in place, which keeps them all.
    (void)target;
    (void)fd;
    return flistxattr(old_fd, nullptr, 0) > 0 ? kWriteInPlace : nullptr;
#endif
}

// Writes a new file at target, or replaces the one open as old_fd that old
// describes.
const char *replace(const char *target, int old_fd, const struct stat *old,
                    const unsigned char *data, std::size_t size) {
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
    bitpane::arm_ending_signals(remove_temp);
    bitpane::hold_ending_signals();
    int fd = mkstemp(g_temp);
    int err = errno;
    g_have_temp = fd >= 0;
    bitpane::release_ending_signals();
    const char *why = nullptr;
    if (fd < 0)
        why = old != nullptr && (err == EACCES || err == EPERM || err == EROFS)
                  ? kWriteInPlace
                  : std::strerror(err);
    // The owner first: a change of owner clears the set-id bits.
    if (why == nullptr && old != nullptr) why = take_owner(fd, *old);
    if (why == nullptr && fchmod(fd, mode) != 0) why = std::strerror(errno);
    if (why == nullptr && old != nullptr) why = take_attributes(target, old_fd, fd);
    if (why == nullptr)
        if (int e = bitpane::write_all(fd, data, size); e != 0) why = std::strerror(e);
    if (why == nullptr && fsync(fd) != 0) why = std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    bitpane::hold_ending_signals();
    if (why == nullptr && std::rename(g_temp, target) != 0)
        why = old != nullptr && (errno == EPERM || errno == EACCES) ? kWriteInPlace
                                                                    : std::strerror(errno);
    if (why != nullptr && fd >= 0) unlink(g_temp);
    g_have_temp = 0;
    bitpane::release_ending_signals();
    return why;
}

// Writes through fd in place, from where it stands, or over the whole file
// from its start. A regular file gets room for all the bytes before the
// first is written, and no ending signal cuts the write: what it held is
// lost only once all of the new is there.
const char *in_place(int fd, const unsigned char *data, std::size_t size, bool whole_file,
                     const struct stat &screen) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (pc98::same_file(st, screen)) return kIsScreen;
    if (!S_ISREG(st.st_mode)) {
        int err = bitpane::write_all(fd, data, size);
        return err != 0 ? std::strerror(err) : nullptr;
    }
    off_t at = 0;
    if (!whole_file) {
        int flags = fcntl(fd, F_GETFL);
        at = flags >= 0 && (flags & O_APPEND) != 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
        if (at < 0) at = 0;
    }
    off_t end = at + static_cast<off_t>(size);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(end) > limit.rlim_cur)
        return std::strerror(EFBIG);
    // Room taken without a change of size: the old bytes stay as they are
    // until the write, which can then no longer run out of room. A file
    // system that cannot take room ahead is written as any writer would.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return std::strerror(errno);
    bitpane::hold_ending_signals();
    int err = bitpane::write_all(fd, data, size);
    if (err == 0 && whole_file && ftruncate(fd, end) != 0) err = errno;
    bitpane::release_ending_signals();
    return err != 0 ? std::strerror(err) : nullptr;
}

// Links the whole file that from names under the first free name of
// stamp's sequence: link never replaces a name, so one that is taken is
// skipped.
const char *link_new_name(const char *from, const char *stamp, char *name, std::size_t name_size,
                          int flags) {
    for (unsigned long long n = 1;; ++n) {
        int length = n == 1 ? std::snprintf(name, name_size, "%s.png", stamp)
                            : std::snprintf(name, name_size, "%s-%llu.png", stamp, n);
        if (length < 0 || static_cast<std::size_t>(length) >= name_size)
            return std::strerror(ENAMETOOLONG);
        if (linkat(AT_FDCWD, from, AT_FDCWD, name, flags) == 0) return nullptr;
        if (errno != EEXIST) return std::strerror(errno);
    }
}

// Where the folder cannot hold a file without a name: the bytes go to a
// temporary name first, with the ending signals held until it is linked
// under its own name and gone, so that no signal leaves either behind.
const char *through_temporary_name(const char *stamp, const unsigned char *data, std::size_t size,
                                   char *name, std::size_t name_size) {
    char temp[96];
    if (std::snprintf(temp, sizeof temp, "%s.png.XXXXXX", stamp) >= static_cast<int>(sizeof temp))
        return std::strerror(ENAMETOOLONG);
    mode_t mask = umask(0);
    umask(mask);
    bitpane::hold_ending_signals();
    int fd = mkstemp(temp);
    const char *why = fd < 0 ? std::strerror(errno) : nullptr;
    if (why == nullptr && fchmod(fd, 0666 & ~mask) != 0) why = std::strerror(errno);
    if (why == nullptr)
        if (int e = bitpane::write_all(fd, data, size); e != 0) why = std::strerror(e);
    if (why == nullptr && fsync(fd) != 0) why = std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    if (why == nullptr) why = link_new_name(temp, stamp, name, name_size, 0);
    if (fd >= 0) unlink(temp);
    bitpane::release_ending_signals();
    return why;
}

} // namespace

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

const char *write_target(const char *file, const unsigned char *data, std::size_t size,
                         const struct stat &screen) {
    char target[pc98::kPathMax];
    int fd = -1;
    if (const char *why = follow_links(file, target, &fd); why != nullptr) return why;
    if (fd >= 0) return in_place(fd, data, size, false, screen);
    struct stat st;
    if (stat(target, &st) != 0) {
        if (errno != ENOENT) return std::strerror(errno);
        return replace(target, -1, nullptr, data, size);
    }
    if (pc98::same_file(st, screen)) return kIsScreen;
    // Opened as the shell's > would open it, with the effective ids, so that
    // root may; no O_CREAT: a FIFO or a device is only written to, and a
    // file written in place keeps its owner, group and mode.
    fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const char *why = nullptr;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (isatty(fd))
        why = kIsTerminal;
    else if (S_ISREG(st.st_mode))
        why = replace(target, fd, &st, data, size);
    else
        why = kWriteInPlace;
    if (why == kWriteInPlace) why = in_place(fd, data, size, S_ISREG(st.st_mode), screen);
    if (close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    return why;
}

const char *write_new_file(const char *stamp, const unsigned char *data, std::size_t size,
                           char *name, std::size_t name_size) {
    // A file without a name until it is whole: a signal or a full disk
    // before then leaves nothing to clean up.
    int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        return through_temporary_name(stamp, data, size, name, name_size);
    if (fd < 0) return std::strerror(errno);
    const char *why = nullptr;
    if (int e = bitpane::write_all(fd, data, size); e != 0) why = std::strerror(e);
    if (why == nullptr && fsync(fd) != 0) why = std::strerror(errno);
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (why == nullptr) why = link_new_name(self, stamp, name, name_size, AT_SYMLINK_FOLLOW);
    if (close(fd) != 0 && why == nullptr) why = std::strerror(errno);
    return why;
}

} // namespace view
