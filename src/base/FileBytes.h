#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nalvo {

// Reads the descriptor to its end, retrying interrupted reads. None on a read
// error, with errno kept for the caller. The descriptor stays open.
std::optional<std::string> readToEnd(int fd);

// The bytes of a file from outside (dropped, chosen, attached), read only when it
// is a regular file of at most `maxBytes`. A link is followed to a regular file
// only: a device, pipe, socket or folder is refused without reading from it (a
// pipe is never waited for), and a file larger than the limit without reading it.
struct RegularFileContents {
    enum class Problem { none, notRegularFile, tooLarge, unreadable };
    Problem problem = Problem::none;
    std::string bytes;
    // The file itself, the links resolved: the name it is known by is this one's.
    std::filesystem::path resolved;
    std::int64_t size = 0;
    int error = 0;  // errno when unreadable
};
RegularFileContents readRegularFile(const std::filesystem::path& file, std::int64_t maxBytes);

// The sentence saying why a file was refused, e.g. "It is not a regular file.";
// `limitText` names the size limit ("25 MB").
std::string regularFileProblemText(const RegularFileContents& contents, std::string_view limitText);

// Writes every byte, retrying interrupted and short writes. False on an error,
// with errno kept for the caller.
bool writeAll(int fd, std::string_view bytes);

// Finishes a file written under a temporary name: writes every byte to `fd`
// (opened on `partial`), closes it and renames `partial` over `target`. On any
// failure `partial` is removed and std::filesystem::filesystem_error(what, the
// path that failed) carries the reason.
void writeAndRename(int fd, const std::filesystem::path& partial, const std::filesystem::path& target,
                    std::string_view bytes, const char* what);

// std::filesystem::filesystem_error(what, path) with errno's reason.
[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path);

}  // namespace nalvo
