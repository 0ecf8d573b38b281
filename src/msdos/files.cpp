// DOS file services on POSIX files. A name may use \ between directories,
// as on DOS; it is read as /.
#include "common/signals.hpp"
#include "msdos/dos.hpp"
#include "msdos/host.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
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

// One file is read at a time.
static FILE reading;

static bool same_but_case(const char *a, const char *b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// DOS's names are blind to case, this host's are not. host_name named no
// file: it becomes the first entry of its folder in byte order whose name
// differs from it only in the case of ASCII letters. False, with errno
// ENOENT, when there is none.
static bool find_case() {
    char *slash = strrchr(host_name, '/');
    char *last = slash != nullptr ? slash + 1 : host_name;
    DIR *folder;
    if (slash == nullptr) {
        folder = opendir(".");
    } else {
        *slash = '\0';
        folder = opendir(slash == host_name ? "/" : host_name);
        *slash = '/';
    }
    bool found = false;
    if (folder != nullptr) {
        char best[sizeof host_name];
        while (const dirent *entry = readdir(folder)) {
            const char *n = entry->d_name;
            if (strcmp(n, last) != 0 && same_but_case(n, last) && (!found || strcmp(n, best) < 0)) {
                strcpy(best, n);
                found = true;
            }
        }
        closedir(folder);
        if (found) strcpy(last, best); // of the same length
    }
    errno = ENOENT;
    return found;
}

FILE *open_read(const char *name) {
    int fd = ::open(to_host(name), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT && find_case())
        fd = ::open(host_name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    reading.handle = fd;
    reading.ended = false;
    reading.start = reading.end = reading.clean = 0;
    return &reading;
}

int find_file(const char *name, bool any_case) {
    struct stat st;
    int found = stat(to_host(name), &st);
    if (found != 0 && errno == ENOENT && any_case && find_case()) found = stat(host_name, &st);
    if (found != 0) return errno == ENOENT ? -1 : 0;
    return S_ISREG(st.st_mode) ? 1 : 0;
}

// One more read, after what is buffered; what was taken makes room.
static void fill(FILE *stream) {
    std::size_t taken = stream->start;
    memmove(stream->data, stream->data + taken, stream->end - taken);
    stream->end -= taken;
    stream->clean = stream->clean > taken ? stream->clean - taken : 0;
    stream->start = 0;
    for (;;) {
        ssize_t n = ::read(stream->handle, stream->data + stream->end,
                           sizeof stream->data - kSpare - stream->end);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            stream->ended = true; // a read error ends the file, as for fgets
        else
            stream->end += static_cast<std::size_t>(n);
        return;
    }
}

// Where the first NUL of the n bytes from start lies, or start + n. Each
// byte is looked at once, not once a line: most files hold none.
static std::size_t first_nul(FILE *stream, std::size_t n) {
    std::size_t to = stream->start + n;
    if (stream->clean < to) {
        std::size_t from = stream->clean > stream->start ? stream->clean : stream->start;
        const void *nul = memchr(stream->data + from, '\0', stream->end - from);
        stream->clean =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - stream->data)
                           : stream->end;
    }
    return stream->clean < to ? stream->clean : to;
}

int read_piece(FILE *stream, char *line, int size) {
    auto most = static_cast<std::size_t>(size - 1);
    std::size_t n, looked = 0;
    for (;;) {
        const char *data = stream->data + stream->start;
        n = stream->end - stream->start;
        if (n > most) n = most;
        auto lf = static_cast<const char *>(memchr(data + looked, '\n', n - looked));
        if (lf != nullptr) {
            n = static_cast<std::size_t>(lf - data) + 1;
            break;
        }
        // A pipe or a device is read no further than the line needs.
        if (n == most || stream->ended) break;
        looked = n;
        fill(stream);
    }
    if (n == 0) return -1;
    memcpy(line, stream->data + stream->start, n);
    line[n] = '\0';
    std::size_t text = first_nul(stream, n) - stream->start;
    stream->start += n;
    return static_cast<int>(text);
}

int fileno(FILE *stream) {
    return stream->handle;
}

void fclose(FILE *stream) {
    ::close(stream->handle);
    stream->handle = -1;
}

// The file create_new made, until it is closed whole or deleted: a run
// ended from outside deletes it, so that no half-written file is left.
static char incomplete_name[sizeof host_name];
static volatile sig_atomic_t incomplete_handle = -1;

std::int16_t create_new(const char *name) {
    // Between making the file and noting it no signal comes; one that ends
    // the run afterwards deletes it.
    bitpane::hold_ending_signals();
    arm_ending();
    int fd = ::open(to_host(name), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd > INT16_MAX) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        memcpy(incomplete_name, host_name, sizeof host_name);
        incomplete_handle = fd;
    }
    bitpane::release_ending_signals();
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
