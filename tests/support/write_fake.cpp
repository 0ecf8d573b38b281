/*
 * Stands in for open, write and close, and makes the writes to one watched descriptor fall short,
 * fail or pause. An exclusive create marks the descriptor; each write to it then meets the failing
 * call first, the size cap next and the full disk last, before the rest reaches the real write and
 * is counted. Closing it ends the watch. The knobs come from the environment at startup or from
 * reset.
 */
#include "support/write_fake.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_open(const char *path, int flags, ...);
ssize_t __real_write(int fd, const void *data, size_t size);
int __real_close(int fd);
}

namespace write_fake {

Knobs knobs;
Seen seen;
static int target = -1; // the save's file

void reset(const Knobs &k) {
    knobs = k;
    seen = {};
}

static long number(const char *name, long otherwise) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : otherwise;
}

// Runs before main, so a program that never calls reset still has its knobs.
__attribute__((constructor)) static void from_environment() {
    knobs.pause = std::getenv("BITPANE_PAUSE");
    knobs.most = static_cast<unsigned>(number("BITPANE_WRITE_MOST", 0));
    knobs.full_at = number("BITPANE_WRITE_FULL_AT", -1);
}

static void pause_once() {
    // Lasts for the whole process: a reset does not bring a second pause.
    static bool paused;
    if (paused || knobs.pause == nullptr) return;
    paused = true;
    std::string writing = std::string(knobs.pause) + "/writing";
    std::string go = std::string(knobs.pause) + "/go";
    __real_close(__real_open(writing.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    struct stat st;
    // 6000 naps of 10 ms make the 60 s limit; after that the write returns all the same.
    for (int i = 0; i < 6000 && stat(go.c_str(), &st) != 0; ++i) {
        timespec tick = {0, 10000000};
        nanosleep(&tick, nullptr);
    }
}

} // namespace write_fake

using namespace write_fake;

extern "C" int __wrap_open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    int fd = __real_open(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL)) target = fd;
    return fd;
}

extern "C" ssize_t __wrap_write(int fd, const void *data, size_t size) {
    if (fd != target) return __real_write(fd, data, size);
    ++seen.writes;
    if (seen.writes == knobs.fail_call) {
        errno = EIO;
        return -1;
    }
    if (knobs.most != 0 && size > knobs.most) size = knobs.most;
    if (knobs.full_at >= 0 && seen.written + static_cast<long>(size) > knobs.full_at) {
        // With full_at 100 and 96 bytes written, a write of 10 is cut to 4 and succeeds; the next
        // one has no room left and gets ENOSPC.
        size = static_cast<size_t>(knobs.full_at - seen.written);
        if (size == 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    ssize_t n = __real_write(fd, data, size);
    if (n > 0) seen.written += n;
    pause_once();
    return n;
}

extern "C" int __wrap_close(int fd) {
    if (fd != target) return __real_close(fd);
    // Forgotten before the real close, as the system may give the same number to the next file
    // opened.
    target = -1;
    ++seen.closes;
    int rc = __real_close(fd);
    if (rc == 0 && knobs.fail_close) {
        errno = EIO;
        return -1;
    }
    return rc;
}
