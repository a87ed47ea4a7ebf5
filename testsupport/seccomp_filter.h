// A seccomp filter that makes chosen system calls of a test's child process fail as a file system or an
// environment would have them fail, without privileges: installed after no_new_privs, it holds across exec
// and for everything the process starts.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>

#include <initializer_list>
#include <vector>

namespace Corvane {
namespace testsupport {

class SeccompFilter {
public:
    // `rules` judge x86-64 system calls (by number: the project builds for nothing else), starting with
    // nothing loaded; calls of any other architecture are allowed.
    explicit SeccompFilter(std::initializer_list<sock_filter> rules)
        : m_program{
              BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
              BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
              BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
          }
    {
        m_program.insert(m_program.end(), rules);
    }

    // Installs the filter on the calling thread, for it and all it starts: call it in a forked child or
    // before any thread is made. Only system calls, so it is safe in a child forked from a program with
    // threads. False, with errno set, when it cannot be installed.
    bool Install() const
    {
        const sock_fprog program{static_cast<unsigned short>(m_program.size()), const_cast<sock_filter*>(m_program.data())};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

private:
    std::vector<sock_filter> m_program;
};

}  // namespace testsupport
}  // namespace Corvane
