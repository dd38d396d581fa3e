#include "viewrules/attachments/PreviewPdf.h"

#include "viewrules/attachments/PdfHelperProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace nalvo::attachments {

namespace {

using Clock = std::chrono::steady_clock;

// CPU time over the whole life of one drawing process; each message has its own
// smaller allowance within it (pdfhelper::cpuSecondsPerMessage).
constexpr rlim_t kLifetimeCpuSeconds = 600;

// The drawing program beside this one; none when this one cannot be found, for a
// program looked up anywhere else (the current folder) could be anyone's.
std::optional<std::filesystem::path> helperProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) return std::nullopt;
    return program.parent_path() / pdfhelper::programFileName;
}

// Ends a drawing process and whatever it started: each leads a process group of its
// own. Called only before the process is reaped, so the group is still its.
void killGroup(pid_t process) { ::kill(-process, SIGKILL); }

// Drawing processes not yet ended, ended when the program exits: one may be busy on
// a page that would hold a worker thread (and so the exit) until its deadline.
struct LiveHelpers {
    std::mutex mutex;
    std::set<pid_t> processes;
};

LiveHelpers& liveHelpers() {
    // Never destroyed: a worker may still end its process while the program exits.
    static LiveHelpers* helpers = [] {
        auto* made = new LiveHelpers;
        std::atexit([] {
            std::lock_guard lock(liveHelpers().mutex);
            for (pid_t process : liveHelpers().processes) killGroup(process);
        });
        return made;
    }();
    return *helpers;
}

PdfPreview problem(PdfProblem kind, int pageCount = 0) {
    PdfPreview preview;
    preview.pageCount = pageCount;
    preview.problem = kind;
    return preview;
}

// Waits until the socket is ready for `events`; false once the deadline has passed or
// the other end is gone with nothing left to read.
bool waitFor(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watched{socket, events, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        return (watched.revents & events) != 0;
    }
}

bool sendAll(int socket, const void* from, std::size_t size, Clock::time_point deadline) {
    const auto* at = static_cast<const char*>(from);
    while (size > 0) {
        if (!waitFor(socket, POLLOUT, deadline)) return false;
        const ssize_t sent = send(socket, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (sent <= 0) return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int socket, void* into, std::size_t size, Clock::time_point deadline) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        if (!waitFor(socket, POLLIN, deadline)) return false;
        const ssize_t got = recv(socket, at, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendMessage(int socket, pdfhelper::Message kind, const void* body, std::size_t length,
                 Clock::time_point deadline) {
    const pdfhelper::Header header{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(length)};
    return sendAll(socket, &header, sizeof header, deadline) &&
           (length == 0 || sendAll(socket, body, length, deadline));
}

// A reply that is one number: the page count or a problem code.
std::optional<std::pair<pdfhelper::Message, std::int32_t>> receiveNumber(int socket, Clock::time_point deadline) {
    pdfhelper::Header header;
    std::int32_t number = 0;
    if (!receiveAll(socket, &header, sizeof header, deadline) || header.length != sizeof number ||
        !receiveAll(socket, &number, sizeof number, deadline))
        return std::nullopt;
    return std::pair{static_cast<pdfhelper::Message>(header.kind), number};
}

std::optional<PdfProblem> problemFromCode(std::int32_t code) {
    if (code == pdfhelper::problemLocked) return PdfProblem::locked;
    if (code == pdfhelper::problemDamaged) return PdfProblem::damaged;
    return std::nullopt;
}

}  // namespace

PdfRenderer::PdfRenderer() : program_(helperProgram()) {}

PdfRenderer::PdfRenderer(std::filesystem::path program) : program_(std::move(program)) {}

PdfRenderer::~PdfRenderer() { end(); }

std::optional<int> PdfRenderer::processID() const {
    std::lock_guard lock(mutex_);
    if (process_ <= 0) return std::nullopt;
    return process_;
}

bool PdfRenderer::start() {
    if (!program_) return false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const std::string program = program_->string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of the user's: not the folder Nalvo was started in, not its environment
    // (the session bus, the keyring's address).
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    // What a hostile file makes the PDF library say is of no use to anyone, and must not
    // reach the socket.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    char* noEnvironment[] = {nullptr};
    pid_t process = -1;
    const int failed = posix_spawn(&process, program.c_str(), &actions, &attributes, arguments, noEnvironment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (failed) {
        close(pair[0]);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        process_ = process;
        socket_ = pair[0];
        std::lock_guard live(liveHelpers().mutex);
        liveHelpers().processes.insert(process);
        // A stop asked while the process was being started.
        if (spent_) killGroup(process);
    }
    // The limits hold before the process reads a byte of the document.
    const rlimit memory{kPdfMemoryLimit, kPdfMemoryLimit};
    const rlimit cpu{kLifetimeCpuSeconds, kLifetimeCpuSeconds};
    const rlimit noCore{0, 0};
    return prlimit(process, RLIMIT_AS, &memory, nullptr) == 0 && prlimit(process, RLIMIT_CPU, &cpu, nullptr) == 0 &&
           prlimit(process, RLIMIT_CORE, &noCore, nullptr) == 0;
}

bool PdfRenderer::spent() const {
    std::lock_guard lock(mutex_);
    return spent_;
}

void PdfRenderer::kill() {
    std::lock_guard lock(mutex_);
    spent_ = true;
    if (process_ > 0) killGroup(process_);
    // The call waiting on the socket returns now, even if something the process
    // started had left the group and still held the other end.
    if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

void PdfRenderer::end() {
    pid_t process = -1;
    {
        std::lock_guard lock(mutex_);
        spent_ = true;
        std::swap(process, process_);
        if (process > 0) {
            killGroup(process);
            std::lock_guard live(liveHelpers().mutex);
            liveHelpers().processes.erase(process);
        }
        if (socket_ >= 0) close(socket_);
        socket_ = -1;
    }
    if (process > 0)
        while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
        }
}

PdfPreview PdfRenderer::open(std::string_view bytes, std::stop_token stop, std::optional<Deadline> deadline) {
    const Deadline until = deadline.value_or(Clock::now() + kPdfTimeLimit);
    if (spent() || process_ > 0 || bytes.empty() || bytes.size() > pdfhelper::maxDocumentBytes)
        return problem(PdfProblem::damaged);
    std::stop_callback onStop(stop, [this] { kill(); });
    if (!start()) {
        end();
        return problem(PdfProblem::unavailable);
    }
    pdfhelper::Header ready;
    if (!receiveAll(socket_, &ready, sizeof ready, until) ||
        ready.kind != static_cast<std::uint32_t>(pdfhelper::Message::ready) || ready.length != 0) {
        const bool stopped = stop.stop_requested() || Clock::now() >= until;
        end();
        return problem(stopped ? PdfProblem::damaged : PdfProblem::unavailable);
    }
    if (!sendMessage(socket_, pdfhelper::Message::open, bytes.data(), bytes.size(), until)) {
        end();
        return problem(PdfProblem::damaged);
    }
    const auto reply = receiveNumber(socket_, until);
    if (reply && reply->first == pdfhelper::Message::opened && reply->second > 0) {
        pageCount_ = reply->second;
        PdfPreview opened;
        opened.pageCount = pageCount_;
        return opened;
    }
    const auto said = reply && reply->first == pdfhelper::Message::problem ? problemFromCode(reply->second)
                                                                          : std::nullopt;
    end();
    return problem(said.value_or(PdfProblem::damaged));
}

PdfPreview PdfRenderer::render(int pageIndex, int maxPixelSize, std::stop_token stop,
                               std::optional<Deadline> deadline) {
    const Deadline until = deadline.value_or(Clock::now() + kPdfTimeLimit);
    if (spent() || pageCount_ <= 0 || maxPixelSize <= 0 || maxPixelSize > pdfhelper::maxPixelSize)
        return problem(PdfProblem::damaged, pageCount_);
    std::stop_callback onStop(stop, [this] { kill(); });
    const auto broken = [&] {
        end();
        return problem(PdfProblem::damaged, pageCount_);
    };
    const std::int32_t asked[2] = {std::clamp(pageIndex, 0, pageCount_ - 1), maxPixelSize};
    if (!sendMessage(socket_, pdfhelper::Message::draw, asked, sizeof asked, until)) return broken();

    pdfhelper::Header header;
    if (!receiveAll(socket_, &header, sizeof header, until)) return broken();
    if (header.kind == static_cast<std::uint32_t>(pdfhelper::Message::problem)) {
        std::int32_t code = 0;
        if (header.length != sizeof code || !receiveAll(socket_, &code, sizeof code, until)) return broken();
        // The page cannot be drawn; the process and the document stay for the others.
        return problem(problemFromCode(code).value_or(PdfProblem::damaged), pageCount_);
    }
    std::int32_t facts[3] = {0, 0, 0};  // index, width, height
    if (header.kind != static_cast<std::uint32_t>(pdfhelper::Message::page) || header.length < sizeof facts ||
        !receiveAll(socket_, facts, sizeof facts, until))
        return broken();
    const auto [index, width, height] = facts;
    if (index != asked[0] || width < 1 || height < 1 || width > maxPixelSize || height > maxPixelSize)
        return broken();
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (header.length - sizeof facts != size) return broken();
    PdfPageImage image;
    image.width = width;
    image.height = height;
    image.stride = width * 4;
    image.pixels.resize(size);
    if (!receiveAll(socket_, image.pixels.data(), size, until)) return broken();
    PdfPreview preview;
    preview.pageCount = pageCount_;
    preview.page = std::move(image);
    return preview;
}

PdfPreview renderPdfPage(std::string_view bytes, int pageIndex, int maxPixelSize) {
    const auto deadline = Clock::now() + kPdfTimeLimit;
    PdfRenderer renderer;
    PdfPreview opened = renderer.open(bytes, {}, deadline);
    if (!renderer.isOpen()) return opened;
    return renderer.render(pageIndex, maxPixelSize, {}, deadline);
}

}  // namespace nalvo::attachments
