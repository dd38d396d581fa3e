#pragma once

#include "render/MessageSource.h"

#include <string>
#include <vector>

namespace nalvo::reading {

// The proposed name of a saved source: the subject ("Message" when empty) with "/" and
// ":" as "-", made a safe file name, then ".eml".
std::string proposedSourceFileName(const std::string& subject);

struct SourceSummaryRow {
    std::string label;
    std::string value;
    friend bool operator==(const SourceSummaryRow&, const SourceSummaryRow&) = default;
};
// From, To, Date and Message-ID, each only when present and not empty.
std::vector<SourceSummaryRow> sourceSummaryRows(const render::MessageSource& source);

enum class CheckTone { good, neutral, bad };
struct CheckBadge {
    std::string text;        // "SPF pass"
    std::string systemImage; // "checkmark.seal.fill" or "xmark.seal.fill"
    CheckTone tone;
    friend bool operator==(const CheckBadge&, const CheckBadge&) = default;
};
CheckBadge checkBadge(const render::MessageSource::AuthResult& result);

// "Original: <subject>", or "Original Message" for an empty subject.
std::string sourceWindowTitle(const std::string& subject);

inline constexpr const char* noMessageGivenText = "No message was given.";

}  // namespace nalvo::reading
