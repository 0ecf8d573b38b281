// DOS file services on POSIX files. A name may use \ between directories,
// as on DOS; it is read as /.
#include "msdos/dos.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

static char host_name[4096];

static const char *to_host(const char *name) {
    std::size_t n = strlen(name);
    if (n >= sizeof host_name) n = sizeof host_name - 1;
    for (std::size_t i = 0; i < n; ++i) host_name[i] = name[i] == '\\' ? '/' : name[i];
    host_name[n] = '\0';
    return host_name;
}

std::FILE *open_read(const char *name) {
    int fd = ::open(to_host(name), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *stream = fdopen(fd, "rb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

std::int16_t create_new(const char *name) {
    int fd = ::open(to_host(name), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 || fd > INT16_MAX) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return static_cast<std::int16_t>(fd);
}

// DOS gathers small writes into sectors; so does this buffer, so that a save
// costs a few system calls, not one per value.
static unsigned char gathered[65536];
static std::size_t gathered_size;
static int gathered_handle = -1;
static bool failed; // a write of the gathered bytes did not reach the file

static bool drain() {
    std::size_t done = 0;
    while (!failed && done < gathered_size) {
        ssize_t n = ::write(gathered_handle, gathered + done, gathered_size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failed = true;
        else
            done += static_cast<std::size_t>(n);
    }
    gathered_size = 0;
    return !failed;
}

int write(std::int16_t handle, const void *data, unsigned size) {
    if (handle != gathered_handle) {
        if (gathered_handle >= 0 && !drain()) return -1;
        gathered_handle = handle;
        failed = false;
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (unsigned left = size; left > 0;) {
        if (failed || (gathered_size == sizeof gathered && !drain())) return -1;
        std::size_t n = sizeof gathered - gathered_size;
        if (n > left) n = left;
        memcpy(gathered + gathered_size, bytes, n);
        gathered_size += n;
        bytes += n;
        left -= static_cast<unsigned>(n);
    }
    return failed ? -1 : static_cast<int>(size);
}

int close(std::int16_t handle) {
    bool ok = true;
    if (handle == gathered_handle) {
        ok = drain();
        gathered_handle = -1;
        failed = false;
    }
    if (::close(handle) != 0) ok = false;
    return ok ? 0 : -1;
}

void unlink(const char *name) {
    ::unlink(to_host(name));
}

} // namespace dos
