/*
 * Compiles and runs regular expressions through ICU. Both searches build a matcher from the shared
 * pattern and pass each hit to readMatch, which copies the group positions out, so a Match does
 * not depend on the matcher. ICU failures are not thrown: they come back as nullopt or, in
 * allMatches, end the list early.
 */
#include "editor/TextRegex.h"

namespace nalvo::editor {

std::optional<TextRegex> TextRegex::compile(std::string_view pattern, std::uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(fromUTF8(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    return TextRegex(std::shared_ptr<const icu::RegexPattern>(std::move(compiled)));
}

namespace {

std::optional<TextRegex::Match> readMatch(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    TextRegex::Match match;
    const std::int32_t count = matcher.groupCount();
    // groupCount leaves out group 0, the whole match, so the loop runs up to and including count.
    for (std::int32_t g = 0; g <= count; ++g) {
        const std::int32_t start = matcher.start(g, status);
        const std::int32_t end = matcher.end(g, status);
        if (U_FAILURE(status)) return std::nullopt;
        // ICU gives -1 as the start of a group that took no part, such as group 2 of (a)|(b) on
        // "a". An empty entry is still pushed, so that indexes stay equal to group numbers.
        if (start < 0) match.groups.push_back(std::nullopt);
        else match.groups.push_back(TextRange{start, end - start});
    }
    return match;
}

}  // namespace

std::optional<TextRegex::Match> TextRegex::firstMatch(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    return readMatch(*matcher);
}

std::vector<TextRegex::Match> TextRegex::allMatches(const icu::UnicodeString& text) const {
    std::vector<Match> result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return result;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (auto m = readMatch(*matcher)) result.push_back(std::move(*m));
    }
    return result;
}

}  // namespace nalvo::editor
