/*
 * Runs ICU regular expressions directly over UTF-8 bytes. Compiling puts the pattern into a holder
 * that copies of a Regex share. One function does the searching, and first match, all matches and
 * both replacements are visitors passed to it. A search borrows a matcher from the holder's idle
 * list under a lock and hands it back when it ends, so several threads can search with one
 * pattern. Matches keep a view of the searched text, which must therefore outlive them.
 */
#include "render/Regex.h"

#include <climits>
#include <mutex>
#include <vector>

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace nalvo::render {

namespace {

// Lets a unique_ptr own the pattern's UText, so each return from compile closes it.
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

// Matchers are costly to make and cannot be shared while in use, so each pattern
// keeps the idle ones for the next search.
struct Regex::Compiled {
    // Declared before the idle matchers and so destroyed after them: a matcher refers to its
    // pattern and must not outlive it.
    std::unique_ptr<icu::RegexPattern> pattern;
    mutable std::mutex mutex;
    mutable std::vector<std::unique_ptr<icu::RegexMatcher>> idle;

    // The inner scope gives up the lock before a new matcher is made, so that slow step does not
    // hold up other searches. Null means ICU could not make one.
    std::unique_ptr<icu::RegexMatcher> takeMatcher() const {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto matcher = std::move(idle.back());
                idle.pop_back();
                return matcher;
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
        if (U_FAILURE(status)) return nullptr;
        return matcher;
    }

    void giveBack(std::unique_ptr<icu::RegexMatcher> matcher) const {
        std::lock_guard lock(mutex);
        // Eight bounds what a burst of parallel searches leaves behind; a matcher that finds the
        // list full is destroyed with the parameter.
        if (idle.size() < 8) idle.push_back(std::move(matcher));
    }
};

std::optional<Regex::Range> Regex::Match::groupRange(std::size_t index) const {
    // An index past the pattern's groups reads as a group that took no part, not as an error.
    if (index >= groups_.size()) {
        return std::nullopt;
    }
    return groups_[index];
}

std::optional<std::string_view> Regex::Match::group(std::size_t index) const {
    auto range = groupRange(index);
    if (!range) {
        return std::nullopt;
    }
    return text_.substr(range->begin, range->size());
}

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    if (pattern.size() > INT32_MAX) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> patternText(
        utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(patternText.get(), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError,
                                   status));
    if (U_FAILURE(status) || !compiled) {
        return std::nullopt;
    }
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    return Regex(std::move(holder));
}

void Regex::forEachMatch(std::string_view text, const std::function<bool(const Match&)>& visit) const {
    UErrorCode status = U_ZERO_ERROR;
    // An empty text still needs a valid pointer.
    const char* data = text.empty() ? "" : text.data();
    // ICU reports positions in the units of the wrapped text, here bytes: in "é=1" the equals sign
    // is at 2, because the é takes two bytes.
    UText input = UTEXT_INITIALIZER;
    utext_openUTF8(&input, data, static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return;
    }
    std::unique_ptr<icu::RegexMatcher> matcher = pattern_->takeMatcher();
    if (!matcher) {
        // The guard below does not exist yet, so this way out has to close the text itself.
        utext_close(&input);
        return;
    }
    matcher->reset(&input);
    // Runs on each way out from here on, also when the visitor throws.
    struct Release {
        const Compiled& compiled;
        std::unique_ptr<icu::RegexMatcher>& matcher;
        UText& input;
        ~Release() {
            // An idle matcher still refers to this text; the next search resets it first.
            compiled.giveBack(std::move(matcher));
            utext_close(&input);
        }
    } release{*pattern_, matcher, input};
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::vector<std::optional<Range>> groups;
        groups.reserve(static_cast<std::size_t>(groupCount) + 1);
        for (int32_t g = 0; g <= groupCount; ++g) {
            const int64_t begin = matcher->start64(g, status);
            const int64_t end = matcher->end64(g, status);
            // A group that took no part reports a start of -1. For "(a)|(b)" on "b", group 1 is
            // absent and group 2 is 0 to 1. The status is cleared because ICU calls do nothing
            // while it holds a failure, which would end the search.
            if (U_FAILURE(status) || begin < 0 || end < begin) {
                groups.emplace_back(std::nullopt);
                status = U_ZERO_ERROR;
            } else {
                groups.emplace_back(Range{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
            }
        }
        if (!groups[0]) {
            return;
        }
        if (!visit(Match(text, std::move(groups)))) {
            return;
        }
    }
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    std::optional<Match> first;
    forEachMatch(text, [&](const Match& match) {
        // Copying the match copies its view, not the text behind it.
        first = match;
        return false;
    });
    return first;
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> matches;
    forEachMatch(text, [&](const Match& match) {
        matches.push_back(match);
        return true;
    });
    return matches;
}

std::string Regex::replaceAll(std::string_view text,
                              const std::function<std::string(const Match&)>& replacement) const {
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    // Copies the gap before each match, then the replacement, and moves on to the end of the
    // match. Replacing "b" by "X" in "abcb" appends "a", "X", "c", "X" and then an empty tail,
    // giving "aXcX".
    forEachMatch(text, [&](const Match& match) {
        if (!any) {
            out.reserve(text.size());
            any = true;
        }
        const Range range = match.range();
        out.append(text.substr(copied, range.begin - copied));
        out += replacement(match);
        copied = range.end;
        return true;
    });
    if (!any) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    return replaceAll(text, [&](const Match& match) {
        std::string out;
        for (std::size_t i = 0; i < replacementTemplate.size(); ++i) {
            const char c = replacementTemplate[i];
            // Just one digit is read, so "$12" is group 1 followed by a "2". An absent group adds
            // nothing.
            if (c == '$' && i + 1 < replacementTemplate.size() && replacementTemplate[i + 1] >= '0' &&
                replacementTemplate[i + 1] <= '9') {
                const auto index = static_cast<std::size_t>(replacementTemplate[i + 1] - '0');
                out += match.group(index).value_or(std::string_view());
                ++i;
            } else if (c == '\\' && i + 1 < replacementTemplate.size()) {
                // The escaped character is taken as it is and skipped, so a backslash before "$1"
                // gives the plain text "$1". A backslash or dollar at the very end falls through
                // to the last branch and is copied.
                out.push_back(replacementTemplate[++i]);
            } else {
                out.push_back(c);
            }
        }
        return out;
    });
}

}  // namespace nalvo::render
