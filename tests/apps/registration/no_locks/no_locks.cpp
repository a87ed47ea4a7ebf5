// no-locks: runs a program as on a file system without locks: every flock() it makes fails with ENOLCK
// (a seccomp filter, kept across exec and by everything the program starts).
//
//   no-locks PROGRAM [ARGUMENT...]     the program's own exit status; 126 when the filter cannot be set,
//                                      127 when the program cannot be started (a line on standard error)
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: no-locks PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    sock_filter rules[] = {
        // Only x86-64 system calls are judged by number; the project builds for nothing else.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "no-locks: cannot set the filter: %s\n", std::strerror(errno));
        return 126;
    }
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "no-locks: cannot start %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
