// Reading a shared mapping faults with SIGBUS where another process has cut
// the file short. The caller checks the size first, but the file can still
// shrink between that check and the read, so the read itself is guarded.
#include "frame.hpp"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace view {

namespace {

sigjmp_buf g_jump;
volatile std::sig_atomic_t g_guarded = 0;

void on_bus(int sig) {
    if (g_guarded) siglongjmp(g_jump, 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

bool fetch(const unsigned char *mapped, unsigned char *copy, bool *changed) {
    struct sigaction bus {
    }, old{};
    bus.sa_handler = on_bus;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, &old);
    bool ok = true;
    if (sigsetjmp(g_jump, 1) == 0) {
        g_guarded = 1;
        constexpr std::size_t d = pc98::kDisplayByte;
        constexpr std::size_t n = kShownEnd - kShownBegin;
        *changed =
            mapped[d] != copy[d] || std::memcmp(mapped + kShownBegin, copy + kShownBegin, n) != 0;
        if (*changed) {
            copy[d] = mapped[d];
            std::memcpy(copy + kShownBegin, mapped + kShownBegin, n);
        }
    } else {
        ok = false;
    }
    g_guarded = 0;
    sigaction(SIGBUS, &old, nullptr);
    return ok;
}

} // namespace view
