#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::reading {

struct QuotedReplySplit {
    std::string body;     // the text above the trailer, trimmed
    std::string trailer;  // the folded lines, untrimmed
    friend bool operator==(const QuotedReplySplit&, const QuotedReplySplit&) = default;
};

// Splits a plain-text body that ends in a quoted reply (its "On ... wrote:" line and
// the ">" lines) or an original-message separator; none when there is nothing to fold
// or nothing would be left above it.
std::optional<QuotedReplySplit> splitQuotedReplyTrailer(std::string_view text);

// A line such as "-----Original Message-----".
bool isOriginalMessageSeparator(std::string_view line);

}  // namespace nalvo::reading
