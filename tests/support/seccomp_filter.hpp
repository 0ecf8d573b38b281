// A seccomp filter on the calling program and what it starts: how the test
// programs have the kernel itself refuse a system call.
#pragma once
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

template <std::size_t N> bool install_seccomp_filter(sock_filter (&filter)[N]) {
    sock_fprog program = {static_cast<unsigned short>(N), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
