#include "base/FileBytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace nalvo {

namespace fs = std::filesystem;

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

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void writeAndRename(int fd, const fs::path& partial, const fs::path& target, std::string_view bytes,
                    const char* what) {
    if (!writeAll(fd, bytes)) {
        const int saved = errno;
        ::close(fd);
        ::unlink(partial.c_str());
        errno = saved;
        throwErrno(what, partial);
    }
    if (::close(fd) != 0 || std::rename(partial.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(partial.c_str());
        errno = saved;
        throwErrno(what, target);
    }
}

void throwErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace nalvo
