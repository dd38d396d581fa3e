/*
 * Reads and writes whole files through POSIX descriptors, retrying calls that a signal interrupts.
 * Reading reports problems in the returned structure, while the write-and-rename path throws a
 * filesystem_error. Both depend on errno, so cleanup saves it first and restores it before the
 * error is recorded or thrown.
 */
#include "base/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace nalvo {

namespace fs = std::filesystem;

// Reads from the current position and leaves the descriptor open for the caller. An error discards
// what was read so far, so a partial result is never returned.
std::optional<std::string> readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

RegularFileContents readRegularFile(const fs::path& file, std::int64_t maxBytes) {
    using Problem = RegularFileContents::Problem;
    RegularFileContents contents;
    const auto failed = [&](Problem problem) {
        contents.problem = problem;
        // Only an unreadable file has a system error to report; for the other problems errno would
        // be a stale value.
        contents.error = problem == Problem::unreadable ? errno : 0;
        return std::move(contents);
    };
    // The links resolved first, so that what is opened is checked as itself.
    char* real = ::realpath(file.c_str(), nullptr);
    if (!real) return failed(Problem::unreadable);
    contents.resolved = real;
    std::free(real);
    struct stat info {};
    // Checked before opening too, because merely opening a device or a pipe can have effects.
    if (::stat(contents.resolved.c_str(), &info) != 0) return failed(Problem::unreadable);
    if (!S_ISREG(info.st_mode)) return failed(Problem::notRegularFile);
    // Never blocks on a pipe put there meanwhile, never follows a link put there.
    const int fd = ::open(contents.resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    // With O_NOFOLLOW, ELOOP means the last component has become a link since it was resolved.
    if (fd < 0) return failed(errno == ELOOP ? Problem::notRegularFile : Problem::unreadable);
    const auto closeAnd = [&](Problem problem) {
        // close may overwrite errno, which failed() reads afterwards.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return failed(problem);
    };
    // Asks the descriptor rather than the path, so type and size describe the file actually
    // opened, even if the name now leads elsewhere.
    if (::fstat(fd, &info) != 0) return closeAnd(Problem::unreadable);
    if (!S_ISREG(info.st_mode)) return closeAnd(Problem::notRegularFile);
    contents.size = info.st_size;
    if (info.st_size > maxBytes) return closeAnd(Problem::tooLarge);
    // A file that grows while it is read stops at the limit.
    contents.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return closeAnd(Problem::unreadable);
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(n));
        // With a limit of 10, a file of 8 bytes at fstat that has grown to 12 ends here. The size
        // reported is then what was read so far, and no bytes are handed out.
        if (static_cast<std::int64_t>(contents.bytes.size()) > maxBytes) {
            contents.size = static_cast<std::int64_t>(contents.bytes.size());
            contents.bytes.clear();
            return closeAnd(Problem::tooLarge);
        }
    }
    ::close(fd);
    // The count read replaces the fstat size, as the file may have grown or shrunk within the
    // limit.
    contents.size = static_cast<std::int64_t>(contents.bytes.size());
    return contents;
}

std::string regularFileProblemText(const RegularFileContents& contents, std::string_view limitText) {
    switch (contents.problem) {
    case RegularFileContents::Problem::none: return {};
    case RegularFileContents::Problem::notRegularFile: return "It is not a regular file.";
    case RegularFileContents::Problem::tooLarge: return "It is larger than " + std::string(limitText) + ".";
    case RegularFileContents::Problem::unreadable: {
        std::string reason = std::error_code(contents.error, std::generic_category()).message();
        if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        return reason + ".";
    }
    }
    return {};
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes, so each round continues where the last one
        // stopped.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Takes over fd and closes it on success and failure alike, so the caller must not close it again.
// `partial` and `target` must be on one file system, because rename cannot cross between two.
void writeAndRename(int fd, const fs::path& partial, const fs::path& target, std::string_view bytes,
                    const char* what) {
    if (!writeAll(fd, bytes)) {
        const int saved = errno;
        ::close(fd);
        ::unlink(partial.c_str());
        errno = saved;
        throwErrno(what, partial);
    }
    // close comes first because some file systems report a failed write only there; the rename is
    // then skipped and the old target stays as it was.
    if (::close(fd) != 0 || std::rename(partial.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(partial.c_str());
        errno = saved;
        throwErrno(what, target);
    }
}

// Reads errno on entry, so nothing that can change it may run between the failed call and this
// one.
void throwErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace nalvo
