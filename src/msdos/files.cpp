// DOS file services on POSIX files. A name may use \ between directories,
// as on DOS; it is read as /.
#include "msdos/dos.hpp"

#include <cerrno>
#include <csignal>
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

// One file is read at a time. Its stream reads in large pieces: a
// full-screen picture then takes 7 reads, not 49, and stdio does not ask the
// file for a block size to allocate one.
static char read_buffer[32768];

std::FILE *open_read(const char *name) {
    int fd = ::open(to_host(name), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *stream = fdopen(fd, "rb");
    if (stream == nullptr)
        ::close(fd);
    else
        setvbuf(stream, read_buffer, _IOFBF, sizeof read_buffer);
    return stream;
}

// The file create_new made, until it is closed whole or deleted: a run
// ended from outside deletes it, so that no half-written file is left.
static char incomplete_name[sizeof host_name];
static volatile sig_atomic_t incomplete_handle = -1;

void hold_ending_signals(bool hold) {
    static sigset_t before; // the caller's own mask is put back as it was
    if (!hold) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGQUIT);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &before);
}

std::int16_t create_new(const char *name) {
    hold_ending_signals(true); // between making the file and noting it
    int fd = ::open(to_host(name), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd > INT16_MAX) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        memcpy(incomplete_name, host_name, sizeof host_name);
        incomplete_handle = fd;
    }
    hold_ending_signals(false);
    return static_cast<std::int16_t>(fd);
}

void made_whole(std::int16_t handle) {
    if (handle == incomplete_handle) incomplete_handle = -1;
}

bool remove_incomplete_file() {
    if (incomplete_handle < 0) return false;
    ::unlink(incomplete_name);
    incomplete_handle = -1;
    return true;
}

void unlink(const char *name) {
    ::unlink(to_host(name));
    incomplete_handle = -1; // one file is made at a time: this is it
}

} // namespace dos
