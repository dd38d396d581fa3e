#pragma once

#include <cstdint>
#include <string>

#include "base/UUID.h"

namespace nalvo::model {

// A local file attached to a message being written. `id` is fixed.
struct ComposeAttachment {
    UUID id;
    std::string url;  // the file's "file://" URL
    std::string filename;
    std::string mimeType;
    std::int64_t size = 0;

    friend bool operator==(const ComposeAttachment&, const ComposeAttachment&) = default;
};

}  // namespace nalvo::model
