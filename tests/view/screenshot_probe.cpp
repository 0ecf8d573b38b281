// Takes a screenshot of a fixed picture as F12 in the window takes it, with
// no window around it, and prints the title the window would show: for the
// tests of where screenshots go. Arguments: the scale, and "no-tmpfile" to
// have the kernel refuse files without a name, as some file systems do.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>

#include "frame.hpp"
#include "screenshot.hpp"
#include "support/seccomp_filter.hpp"

namespace {

unsigned char g_rgb[view::kRgbBytes];

// openat with O_TMPFILE fails with EOPNOTSUPP; everything else is let through.
bool refuse_tmpfile() {
    constexpr unsigned kFlagsLow =
        offsetof(seccomp_data, args[2]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_seccomp_filter(filter);
}

} // namespace

int main(int argc, char **argv) {
    for (std::size_t i = 0; i < sizeof g_rgb; ++i) g_rgb[i] = (i / 3 + i / 1920) % 2 != 0 ? 255 : 0;
    view::Shape shape;
    if (argc > 1) shape.scale = std::atoi(argv[1]);
    if (argc > 2 && std::strcmp(argv[2], "no-tmpfile") == 0 && !refuse_tmpfile()) {
        std::perror("probe: seccomp");
        return 2;
    }
    char title[512];
    view::screenshot(g_rgb, shape, title, sizeof title);
    std::puts(title);
    return std::strncmp(title, "bitpane-view: wrote ", 20) == 0 ? 0 : 1;
}
