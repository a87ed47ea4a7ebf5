// no-locks: runs a program as on a file system without locks: every flock() it makes fails with ENOLCK
// (a seccomp filter, kept across exec and by everything the program starts).
//
//   no-locks PROGRAM [ARGUMENT...]     the program's own exit status; 126 when the filter cannot be set,
//                                      127 when the program cannot be started (a line on standard error)
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "testsupport/seccomp_filter.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: no-locks PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const Corvane::testsupport::SeccompFilter noLocks({
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
    if (!noLocks.Install()) {
        std::fprintf(stderr, "no-locks: cannot set the filter: %s\n", std::strerror(errno));
        return 126;
    }
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "no-locks: cannot start %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
