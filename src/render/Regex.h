#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::render {

// One ICU regular expression over UTF-8 text. Offsets are byte offsets into the
// searched text, so a pass can copy everything it does not replace byte for byte.
// Compiled patterns are immutable and may be shared between threads.
class Regex {
public:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t size() const { return end - begin; }
    };

    // One match: the whole match is group 0; a group that took no part is absent.
    class Match {
    public:
        Match(std::string_view text, std::vector<std::optional<Range>> groups)
            : text_(text), groups_(std::move(groups)) {}
        Range range() const { return *groups_[0]; }
        std::optional<Range> groupRange(std::size_t index) const;
        std::optional<std::string_view> group(std::size_t index) const;
        std::string_view text() const { return group(0).value_or(std::string_view()); }

    private:
        std::string_view text_;
        std::vector<std::optional<Range>> groups_;
    };

    // None when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

    std::optional<Match> firstMatch(std::string_view text) const;
    // Every match, left to right, without overlap.
    std::vector<Match> allMatches(std::string_view text) const;
    // Calls `visit` for every match in order; stops when it returns false.
    void forEachMatch(std::string_view text, const std::function<bool(const Match&)>& visit) const;
    bool matches(std::string_view text) const { return firstMatch(text).has_value(); }

    // Replaces every match by `replacement(match)`; text between matches is copied.
    std::string replaceAll(std::string_view text, const std::function<std::string(const Match&)>& replacement) const;
    // Replaces every match by a template in which "$n" stands for group n.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> pattern) : pattern_(std::move(pattern)) {}
    std::shared_ptr<const Compiled> pattern_;
};

}  // namespace nalvo::render
