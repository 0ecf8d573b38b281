/*
 * Copies the visible part of the screen file into a buffer of the caller's. open_screen comes
 * first and hands over a checked descriptor together with a first frame; read_screen and
 * read_settled then reread through that descriptor. Each read looks at the file's state before and
 * at its header after, since another program may change the file in between.
 */
#include "read_screen.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "frame.hpp"
#include "pc98/screen_file.hpp"

namespace view {

// *fd is set only on success, and closing it is then up to the caller; on failure the descriptor
// is closed here.
const char *open_screen(const char *path, unsigned char *frame, int *fd, struct stat *st) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int f = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f < 0) {
        if (errno != ENOENT) return std::strerror(errno);
        // Static because the returned text must outlive the call.
        static char missing[128];
        std::snprintf(missing, sizeof missing,
                      "%s (the first bitpane run that draws makes the screen)",
                      std::strerror(ENOENT));
        return missing;
    }
    const char *why = nullptr;
    if (fstat(f, st) != 0)
        why = std::strerror(errno);
    else
        why = pc98::check_file(*st);
    if (why == nullptr) why = read_screen(f, frame);
    if (why != nullptr) {
        close(f);
        return why;
    }
    *fd = f;
    return nullptr;
}

// A deleted file stays readable through an open descriptor, so only a link count of 0 shows that
// it is gone.
const char *check_screen(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (st.st_nlink == 0) return "screen file was deleted";
    if (st.st_size != static_cast<off_t>(pc98::kScreenFileSize)) return "screen file changed size";
    return nullptr;
}

// frame is overwritten before the header is checked, so after a failure its content is not to be
// relied on.
const char *read_screen(int fd, unsigned char *frame) {
    if (const char *why = check_screen(fd); why != nullptr) return why;
    std::size_t done = 0;
    while (done < kShownEnd) {
        ssize_t n = pread(fd, frame + done, kShownEnd - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        // Cut short after the size was looked at.
        if (n == 0) return "screen file changed size";
        done += static_cast<std::size_t>(n);
    }
    return pc98::check_header(frame);
}

// frame must already hold one read, as open_screen leaves it. If it holds A and the next read
// gives B, B is kept and must come back once more to count as settled. After seven rereads the
// newest is accepted. A failed read goes to again and leaves frame alone.
const char *read_settled(int fd, unsigned char *frame) {
    constexpr int kTries = 8;
    static unsigned char again[kShownEnd];
    for (int tries = 1; tries < kTries; ++tries) {
        if (const char *why = read_screen(fd, again); why != nullptr) return why;
        if (std::memcmp(frame, again, kShownEnd) == 0) return nullptr;
        std::memcpy(frame, again, kShownEnd);
    }
    return nullptr; // still changing: the last read is the best there is
}

} // namespace view
