/*
 * Maps the screen file shared, so a compare sees what others write to it, and turns the SIGBUS of
 * a truncated file into -1 from differs by jumping out of the handler.
 */
#include "watch.hpp"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <sys/mman.h>

#include "frame.hpp"

namespace view {

namespace {

sigjmp_buf g_jump;
// Set only inside differs, because g_jump is no valid target once that call has returned.
volatile std::sig_atomic_t g_looking = 0;

// A fault outside a look is a real fault: it ends the viewer as before.
void on_bus(int sig) {
    if (g_looking) siglongjmp(g_jump, 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

const char *watch_screen(int fd, const unsigned char **mapped) {
    void *map = mmap(nullptr, kShownEnd, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return std::strerror(errno);
    struct sigaction bus {};
    bus.sa_handler = on_bus;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, nullptr);
    *mapped = static_cast<const unsigned char *>(map);
    return nullptr;
}

void unwatch_screen(const unsigned char *mapped) {
    munmap(const_cast<unsigned char *>(mapped), kShownEnd);
}

int differs(const unsigned char *mapped, const unsigned char *frame) {
    // The 1 saves the signal mask: SIGBUS is blocked while on_bus runs, and without the restore a
    // second cut would kill the viewer.
    if (sigsetjmp(g_jump, 1) != 0) {
        g_looking = 0;
        return -1;
    }
    g_looking = 1;
    int result = std::memcmp(mapped, frame, kShownEnd) != 0;
    g_looking = 0;
    return result;
}

} // namespace view
