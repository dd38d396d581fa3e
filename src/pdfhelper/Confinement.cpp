#include "pdfhelper/Confinement.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

namespace nalvo::pdfhelper {

namespace {

struct Filter {
    scmp_filter_ctx context;
    ~Filter() { seccomp_release(context); }
};

// A call the kernel of this architecture does not have is left out (rule refused);
// whatever is left out stays denied.
void add(scmp_filter_ctx context, std::uint32_t action, std::initializer_list<int> calls) {
    for (int call : calls) seccomp_rule_add(context, action, call, 0);
}

}  // namespace

bool confineForDrawing() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // What is not named below fails as not permitted: the PDF library and what it uses
    // (fontconfig, FreeType, image decoders) take a failed call as a missing file or
    // feature and go on without it.
    Filter filter{seccomp_init(SCMP_ACT_ERRNO(EPERM))};
    if (!filter.context) return false;
    scmp_filter_ctx context = filter.context;

    // Reading: the document comes over the socket, fonts and their configuration and
    // caches from files.
    add(context, SCMP_ACT_ALLOW,
        {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(close), SCMP_SYS(lseek),
         SCMP_SYS(_llseek), SCMP_SYS(fstat), SCMP_SYS(fstat64), SCMP_SYS(newfstatat), SCMP_SYS(fstatat64),
         SCMP_SYS(stat), SCMP_SYS(stat64), SCMP_SYS(lstat), SCMP_SYS(lstat64), SCMP_SYS(statx), SCMP_SYS(access),
         SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents),
         SCMP_SYS(getdents64), SCMP_SYS(statfs), SCMP_SYS(statfs64), SCMP_SYS(fstatfs), SCMP_SYS(fstatfs64),
         SCMP_SYS(fadvise64), SCMP_SYS(fadvise64_64)});
    // Files are opened for reading only: a font cache that is out of date is not written.
    constexpr scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC;
    seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0));
    seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0));
    for (scmp_datum_t command : {F_GETFD, F_SETFD, F_GETFL}) {
        seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, command));
        seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(fcntl64), 1, SCMP_A1(SCMP_CMP_EQ, command));
    }
    // Writing: only to what the program handed over, the socket and the null device.
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)})
        seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_LE, STDERR_FILENO));

    // Memory, never executable: nothing new is loaded or made to run.
    add(context, SCMP_ACT_ALLOW, {SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise)});
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mmap2), SCMP_SYS(mprotect)})
        seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));

    // The rest of a single-threaded process's life: time, its own limits (each message
    // lowers its CPU allowance), signals to itself (abort), the end.
    add(context, SCMP_ACT_ALLOW,
        {SCMP_SYS(futex), SCMP_SYS(getrandom), SCMP_SYS(getrusage), SCMP_SYS(getrlimit), SCMP_SYS(ugetrlimit),
         SCMP_SYS(setrlimit), SCMP_SYS(clock_gettime), SCMP_SYS(clock_gettime64), SCMP_SYS(clock_getres),
         SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
         SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sysinfo), SCMP_SYS(getpid), SCMP_SYS(gettid),
         SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname),
         SCMP_SYS(rt_sigreturn), SCMP_SYS(sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
         SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group)});
    seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, 0));
    seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                     SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));

    // What only code that took the process over would do ends it at once.
    add(context, SCMP_ACT_KILL_PROCESS,
        {SCMP_SYS(clone), SCMP_SYS(clone3), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat),
         SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)});

    return seccomp_load(context) == 0;
}

}  // namespace nalvo::pdfhelper
