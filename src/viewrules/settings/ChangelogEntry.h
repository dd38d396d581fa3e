#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::ui {

// One version's section of the release notes.
struct ChangelogEntry {
    std::string version;
    std::optional<std::string> date;  // as written
    std::vector<std::string> items;   // each a line of inline Markdown

    friend bool operator==(const ChangelogEntry&, const ChangelogEntry&) = default;

    struct Heading {
        std::string version;
        std::optional<std::string> date;
        friend bool operator==(const Heading&, const Heading&) = default;
    };

    // "[1.2.0] - 2026-03-07": the version without brackets, then the date; further
    // " - " parts are ignored.
    static Heading parseHeading(std::string_view heading);
    // "## " headings open entries, "- " and "* " lines are items, other text lines
    // continue the last item; lines are trimmed first, text before the first heading
    // and entries without items are dropped.
    static std::vector<ChangelogEntry> parse(std::string_view text);
    // The notes as shipped: none when they are not UTF-8.
    static std::vector<ChangelogEntry> fromBytes(std::string_view bytes);
};

// One run of an item's inline Markdown: `code`, *emphasis*, **strong** (both combine),
// [links](https://…). Only http and https targets become links; other markup is
// shown as plain text.
struct InlineRun {
    std::string text;
    bool code = false;
    bool emphasis = false;
    bool strong = false;
    std::optional<std::string> link;

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

std::vector<InlineRun> inlineMarkdownRuns(std::string_view text);

}  // namespace nalvo::ui
