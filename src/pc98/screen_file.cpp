/*
 * Finds, checks, maps and creates the file that holds the planes and the display state. The
 * functions that can fail return nullptr on success, or the reason as text. The machine asks
 * screen_path for the location and tries map_screen; when that leaves ENOENT in errno, it calls
 * create_screen and maps again. Later still_named compares the path with what fstat said of the
 * mapped file, to notice a replacement.
 */
#include "pc98/screen_file.hpp"

#include "common/write_all.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc98 {

static bool set(const char *value) {
    return value != nullptr && value[0] != '\0';
}

// mkdir -p for the directory part of path, 0700 for what it makes.
static const char *make_parents(char *path) {
    // Starts past the first character, so that a leading slash does not leave an empty name. The
    // last component has no slash after it and is not made: /h/s/screen makes /h, then /h/s.
    for (char *p = path + 1; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        int rc = mkdir(path, 0700);
        int err = errno;
        *p = '/';
        if (rc != 0 && err != EEXIST) return strerror(err);
    }
    return nullptr;
}

const char *screen_path(char *path, std::size_t size, bool make_dirs) {
    const char *env = getenv("BITPANE_SCREEN");
    int n;
    if (set(env)) {
        n = snprintf(path, size, "%s", env);
    } else if (const char *state = getenv("XDG_STATE_HOME"); set(state) && state[0] == '/') {
        // a relative one is ignored, as the XDG base directory rules say
        n = snprintf(path, size, "%s/bitpane/screen", state);
    } else if (const char *home = getenv("HOME"); set(home)) {
        n = snprintf(path, size, "%s/.local/state/bitpane/screen", home);
    } else {
        snprintf(path, size, "(screen file)");
        return "neither BITPANE_SCREEN nor HOME is set";
    }
    // snprintf returns the length it wanted without the final null, so n equal to size already
    // means a cut path.
    if (n < 0 || static_cast<std::size_t>(n) >= size) return "path too long";
    if (make_dirs && !set(env)) return make_parents(path);
    return nullptr;
}

const char *check_file(const struct stat &st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // 32 header bytes and four planes of 32768 bytes make 131104.
    if (st.st_size != static_cast<off_t>(kScreenFileSize)) return "not a screen file (wrong size)";
    return nullptr;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool still_named(const char *path, const struct stat &st) {
    struct stat named;
    return stat(path, &named) == 0 && same_file(named, st);
}

const char *check_header(const unsigned char *screen) {
    if (memcmp(screen, kMagic, sizeof kMagic) != 0) return "not a screen file (wrong magic)";
    if (screen[kVersionByte] != kVersion) return "not a screen file of version 1";
    return nullptr;
}

const char *map_screen(const char *path, bool writable, unsigned char **screen, int *kept) {
    int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return strerror(errno);
    struct stat st;
    const char *why = nullptr;
    if (fstat(fd, &st) != 0)
        why = strerror(errno);
    else
        why = check_file(st);
    // The header is read from the file, not the mapping: a file cut short
    // since the size was looked at gives a short read here, not a fault.
    unsigned char head[16];
    if (why == nullptr) {
        ssize_t n = pread(fd, head, sizeof head, 0);
        if (n < 0)
            why = strerror(errno);
        else if (n != static_cast<ssize_t>(sizeof head))
            why = "not a screen file (wrong size)";
        else
            why = check_header(head);
    }
    void *map = MAP_FAILED;
    if (why == nullptr) {
        int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
        map = mmap(nullptr, kScreenFileSize, prot, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) why = strerror(errno);
    }
    // A mapping outlives its descriptor, so the file can be closed at once unless the caller keeps
    // it.
    if (why != nullptr || kept == nullptr) close(fd);
    if (why != nullptr) {
        if (map != MAP_FAILED) munmap(map, kScreenFileSize);
        // The machine makes a new file on ENOENT, so only the failed open above may leave that
        // value.
        errno = 0;
        return why;
    }
    if (kept != nullptr) *kept = fd;
    *screen = static_cast<unsigned char *>(map);
    return nullptr;
}

const char *create_screen(const char *path) {
    // Build the whole file under a private name, then link it into place:
    // link fails if another run got there first, and then theirs is kept.
    char temp[kPathMax + 16];
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp))
        return "path too long";
    int fd = mkstemp(temp);
    if (fd < 0) return strerror(errno);
    // Static storage starts zeroed, so the planes are black and the mode byte is 0 without being
    // set.
    static unsigned char image[kScreenFileSize];
    memcpy(image, kMagic, sizeof kMagic);
    image[kVersionByte] = kVersion;
    image[kDisplayByte] = 1;
    const char *why = nullptr;
    if (int err = bitpane::write_all(fd, image, sizeof image); err != 0) why = strerror(err);
    // umask tells the old mask only while setting a new one, hence the second call. mkstemp made
    // the file 0600; a mask of 022 turns that into 0644.
    mode_t mask = umask(0);
    umask(mask);
    if (why == nullptr && fchmod(fd, 0666 & ~mask) != 0) why = strerror(errno);
    if (close(fd) != 0 && why == nullptr) why = strerror(errno);
    if (why == nullptr && link(temp, path) != 0 && errno != EEXIST) why = strerror(errno);
    // After a successful link the file lives on under path; otherwise this removes the unfinished
    // or unneeded copy.
    unlink(temp);
    return why;
}

} // namespace pc98
