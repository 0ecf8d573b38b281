/*
 * Keeps one input file per process in a directory named after its process ID, and rewrites it in
 * place for each input. make_input_file must run first: it clears directories of dead processes,
 * opens the file and registers its removal at exit. write_input then reuses that descriptor, and
 * aborts while it is still -1.
 */
#include "input_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fuzz {

static const char kPrefix[] = "bitpane-fuzz-";
static char dir[256];
static char file[300];
static char name[300];
static int file_fd = -1;

static void remove_files(const char *directory) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/in.xbm", directory);
    unlink(path);
    // Fails on a directory that holds anything else, which then stays.
    rmdir(directory);
}

static void remove_own() {
    remove_files(dir);
}

// Workers that libFuzzer's fork mode kills never get to remove theirs.
static void remove_stale(const char *tmp) {
    DIR *d = opendir(tmp);
    if (d == nullptr) return;
    while (dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
        char *end;
        long pid = std::strtol(e->d_name + sizeof kPrefix - 1, &end, 10);
        // Only ESRCH proves the owner gone; EPERM means a live process of another user. A bare
        // prefix gives pid 0 and is skipped.
        if (*end != '\0' || pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "%s/%s", tmp, e->d_name);
        remove_files(path);
    }
    closedir(d);
}

const char *make_input_file() {
    // A test's own TMPDIR first: a replay keeps to its folder.
    const char *tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || *tmp == '\0') tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    remove_stale(tmp);
    std::snprintf(dir, sizeof dir, "%s/%s%ld", tmp, kPrefix, static_cast<long>(getpid()));
    // A directory left under a reused process ID is taken over, as remove_stale sees that ID
    // alive.
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) std::abort();
    std::snprintf(file, sizeof file, "%s/in.xbm", dir);
    std::snprintf(name, sizeof name, "%s/in", dir);
    file_fd = open(file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file_fd < 0) std::abort();
    std::atexit(remove_own);
    return name;
}

void write_input(const void *data, std::size_t size) {
    // Truncating first keeps a shorter input from ending in the previous one's tail.
    if (ftruncate(file_fd, 0) != 0 || pwrite(file_fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
}

} // namespace fuzz
