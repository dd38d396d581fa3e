/*
 * Checks what a process can still do once pdfhelper::confineForDrawing has shut it in. inChild
 * forks, confines the child if asked, runs one attempt there and turns the child's end into an
 * Outcome, so the test process itself stays unconfined. Two kinds of refusal are told apart: calls
 * that end the process with SIGSYS, and calls that merely fail and let it go on. Attempts in the
 * last test also run unconfined first, which shows that the confinement is what stops them.
 */
#include "pdfhelper/Confinement.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace nalvo;

namespace {

// How a child process ended: by the kernel for a forbidden call, or with the code of
// its attempt (1 when the call went through, 0 when it was refused).
struct Outcome {
    // True only for death by SIGSYS, the signal of a seccomp filter that kills. A crash by another
    // signal leaves this false and exitCode at -1.
    bool killedForACall = false;
    // A child can only exit with 0 to 255, so -1 means that it did not exit by itself.
    int exitCode = -1;
};

// Runs `attempt` in a child process, shut in first the way the drawing program shuts
// itself in when `confined`. `attempt` returns whether the call went through.
Outcome inChild(bool confined, const std::function<bool()>& attempt) {
    // The child gets copies of the memory and open descriptors, which is how an attempt can use
    // the directory, the address and the descriptors its test set up.
    const pid_t child = fork();
    if (child == 0) {
        // Its standard output stands for the socket to the program.
        const int quiet = open("/dev/null", O_WRONLY);
        // Has to come before the confinement, since opening a file for writing is refused
        // afterwards.
        dup2(quiet, STDOUT_FILENO);
        // 3 is neither of the two answers of an attempt, so a failed confinement cannot pass for a
        // refused call.
        if (confined && !pdfhelper::confineForDrawing()) _exit(3);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so buffered
        // test output is not printed twice.
        _exit(attempt() ? 1 : 0);
    }
    int status = 0;
    // Waits again when a signal interrupts the call, or the child's status would be missed.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Outcome outcome;
    outcome.killedForACall = WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

// Opening is not enough: the first byte must arrive and be the "f" that starts the test's font
// file. The :: is needed because the local variable hides the system call's name.
bool readable(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char first = 0;
    const bool read = descriptor >= 0 && ::read(descriptor, &first, 1) == 1 && first == 'f';
    if (descriptor >= 0) close(descriptor);
    return read;
}

TEST(ConfinementTest, TheProcessIsShutInForGood) {
    const Outcome outcome = inChild(true, [] {
        std::ifstream status("/proc/self/status");
        bool noNewPrivileges = false, filtered = false;
        for (std::string line; std::getline(status, line);) {
            // In these lines of the kernel's report, 1 means the flag is set and 2 means that a
            // seccomp filter is in force.
            noNewPrivileges |= line == "NoNewPrivs:\t1";
            filtered |= line == "Seccomp:\t2";
        }
        // The last part tries to clear the flag again, which must fail. Exit code 1 thus means
        // that all three held.
        return noNewPrivileges && filtered && prctl(PR_SET_NO_NEW_PRIVS, 0, 0, 0, 0) != 0;
    });
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST(ConfinementTest, StartingOrTakingOverAProcessEndsIt) {
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"fork", [] {
             const pid_t child = fork();
             // Were the fork let through, the new process would carry on as a second copy of the
             // child, so it leaves at once.
             if (child == 0) _exit(0);
             return child > 0;
         }},
        {"start a thread", [] {
             pthread_t thread;
             return pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0;
         }},
        {"run a program", [] {
             char* arguments[] = {const_cast<char*>("/bin/true"), nullptr};
             char* environment[] = {nullptr};
             // Returns only on failure. If the program did start, its normal exit would fail the
             // test too, as no SIGSYS ended it.
             execve("/bin/true", arguments, environment);
             return false;
         }},
        {"trace its parent", [] { return ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr) == 0; }},
    };
    for (const auto& [name, attempt] : cases) {
        SCOPED_TRACE(name);
        const Outcome confined = inChild(true, attempt);
        EXPECT_TRUE(confined.killedForACall) << "exit code " << confined.exitCode;
    }
}

TEST(ConfinementTest, ItReadsFilesAndAnswersOnItsSocketButReachesNothingElse) {
    test::TempDir dir;
    std::ofstream(dir / "font") << "font";
    // A listening socket as the session bus is one.
    const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(bus, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string busPath = (dir / "bus").string();
    // The address starts zeroed and the copy stops one byte short, so the path stays
    // zero-terminated; a longer one would be cut.
    std::strncpy(address.sun_path, busPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections wait in this queue until the loop at the end accepts them, so a child can
    // connect and exit without an answer.
    ASSERT_EQ(listen(bus, 4), 0);
    // A descriptor open for writing before the process was shut in, other than the socket.
    const int other = open((dir / "other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);

    struct Case {
        const char* name;
        std::function<bool()> attempt;
        // Whether the attempt must still work when confined. If not, it has to fail with an error
        // and leave the process running.
        bool allowed;
    };
    const Case cases[] = {
        {"read a file", [&] { return readable(dir / "font"); }, true},
        {"answer on the socket", [] { return write(STDOUT_FILENO, "page", 4) == 4; }, true},
        {"lower its own CPU limit", [] {
             rlimit limit{};
             getrlimit(RLIMIT_CPU, &limit);
             limit.rlim_cur = 100;
             return setrlimit(RLIMIT_CPU, &limit) == 0;
         }, true},
        {"reach the session bus", [&] {
             const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
             return connection >= 0 && connect(connection, reinterpret_cast<const sockaddr*>(&address),
                                               sizeof address) == 0;
         }, false},
        {"write a file", [&] {
             // Looks for the file as well, since it could have been created even if no descriptor
             // came back.
             const int written = open((dir / "written").c_str(), O_WRONLY | O_CREAT, 0600);
             return written >= 0 || std::filesystem::exists(dir / "written");
         }, false},
        {"change a file it can read", [&] { return open((dir / "font").c_str(), O_RDWR) >= 0; }, false},
        {"write elsewhere than its socket", [&] { return write(other, "x", 1) == 1; }, false},
        {"make memory executable", [] {
             void* memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return memory != MAP_FAILED;
         }, false},
        {"signal another process", [] { return kill(getppid(), 0) == 0; }, false},
        {"reach another process's limits", [] {
             // With no new limit given, the call only reads the parent's limit, and even that must
             // be refused.
             rlimit limit{};
             return prlimit(getppid(), RLIMIT_CPU, nullptr, &limit) == 0;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call goes through in a process that is not shut in.
        EXPECT_EQ(inChild(false, c.attempt).exitCode, 1);
        // The unconfined run creates this file. It is removed so that finding it later can only
        // mean the confined run wrote it.
        std::filesystem::remove(dir / "written");
        const Outcome confined = inChild(true, c.attempt);
        EXPECT_FALSE(confined.killedForACall);
        EXPECT_EQ(confined.exitCode, c.allowed ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "written"));
    }
    // Only the unconfined attempt reached the bus.
    int reached = 0;
    // The listening socket does not block, so accept gives -1 once the queue is empty and the loop
    // ends instead of hanging.
    while (const int connection = accept(bus, nullptr, nullptr)) {
        if (connection < 0) break;
        ++reached;
        close(connection);
    }
    EXPECT_EQ(reached, 1);
    close(other);
    close(bus);
}

}  // namespace
