// A run of the program's DOS stand-in that makes a file and then meets a
// fault of its own that is not run again when its handler returns: an int3
// (SIGTRAP) or a system call refused by a seccomp filter (SIGSYS). It must
// end by that signal with the file gone, never go on and end 0 without it.
// Exits 77 where the fault cannot be made here.
#include "msdos/dos.hpp"
#include "support/seccomp_filter.hpp"

#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every getppid answered with SIGSYS, all else let through.
bool refuse_getppid() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_seccomp_filter(filter);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    std::int16_t file = dos::create_new(argv[2]);
    if (file < 0 || dos::write(file, "#define", 7) != 7) return 3;
    if (strcmp(argv[1], "trap") == 0) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("int3");
#else
        return 77;
#endif
    } else if (strcmp(argv[1], "sys") == 0) {
        if (!refuse_getppid()) return 77;
        syscall(SYS_getppid);
    }
    return dos::close(file) == 0 ? 0 : 4;
}
