// A real full disk: a small tmpfs mounted in the test's folder, filled up
// to its last block, and unmounted again when the test ends.
#pragma once
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace view_test {

struct FullTmpfs {
    std::string path;
    std::string why_not; // why it could not be mounted, or ""

    // Mounts a tmpfs of size bytes, open to every user, at path (a folder).
    FullTmpfs(std::string at, const char *size) : path(std::move(at)) {
        std::string options = std::string("size=") + size + ",mode=0777";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~FullTmpfs() {
        if (why_not.empty()) umount2(path.c_str(), MNT_DETACH);
    }
    FullTmpfs(const FullTmpfs &) = delete;
    FullTmpfs &operator=(const FullTmpfs &) = delete;

    // Takes every block that is left: true once a write met ENOSPC.
    bool fill() const {
        int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return false;
        static const char block[4096] = {};
        ssize_t n = 0;
        while ((n = write(fd, block, sizeof block)) > 0) {
        }
        bool full = n < 0 && errno == ENOSPC;
        // The last partial block too.
        while (full && write(fd, block, 1) == 1) {
        }
        close(fd);
        return full;
    }
};

} // namespace view_test
