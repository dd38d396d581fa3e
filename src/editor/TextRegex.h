#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/AttributedText.h"

namespace nalvo::editor {

// An ICU regular expression over UTF-16 text, so match ranges are in the same units
// as the attributed text. Compiled patterns are immutable and may be shared between
// threads; each search makes its own matcher.
class TextRegex {
public:
    struct Match {
        std::vector<std::optional<TextRange>> groups;  // 0 is the whole match; absent: did not take part
        TextRange range() const { return *groups[0]; }
        std::optional<TextRange> group(std::size_t i) const { return i < groups.size() ? groups[i] : std::nullopt; }
    };

    // None when the pattern does not compile.
    static std::optional<TextRegex> compile(std::string_view pattern, std::uint32_t flags = 0);

    std::optional<Match> firstMatch(const icu::UnicodeString& text) const;
    std::vector<Match> allMatches(const icu::UnicodeString& text) const;
    bool matches(const icu::UnicodeString& text) const { return firstMatch(text).has_value(); }

private:
    explicit TextRegex(std::shared_ptr<const icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}
    std::shared_ptr<const icu::RegexPattern> pattern_;
};

}  // namespace nalvo::editor
