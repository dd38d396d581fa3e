/*
 * Turns a byte count into short text by dividing by 1024 until the number fits its unit.
 */
#include "model/FileSize.h"

#include <charconv>

namespace nalvo::model {

std::string formatFileSize(std::int64_t byteCount) {
    if (byteCount < 1) {
        return "0 B";
    }
    if (byteCount < 1024) {
        return std::to_string(byteCount) + " B";
    }
    static constexpr const char* units[] = {"KB", "MB", "GB"};
    double x = static_cast<double>(byteCount) / 1024.0;
    std::size_t unit = 0;
    // Stops at index 2, so 2048 gigabytes read "2048.0 GB"; 1536 bytes skip the loop and give "1.5
    // KB".
    while (x >= 1024.0 && unit < 2) {
        x /= 1024.0;
        ++unit;
    }
    // to_chars writes "%.1f" digits with a point whatever the process locale.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 1);
    std::string digits(buffer, result.ptr);
    return digits + " " + units[unit];
}

}  // namespace nalvo::model
