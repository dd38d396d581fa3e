#pragma once

#include <cstdint>
#include <string>

namespace nalvo::model {

// "0 B" below one byte, whole bytes below 1024, then "%.1f KB", "MB" or "GB"
// (gigabytes are the last unit). Always a point as decimal separator.
std::string formatFileSize(std::int64_t byteCount);

}  // namespace nalvo::model
