#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nalvo {

// Reads the descriptor to its end, retrying interrupted reads. None on a read
// error, with errno kept for the caller. The descriptor stays open.
std::optional<std::string> readToEnd(int fd);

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
