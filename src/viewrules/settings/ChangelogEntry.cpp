/*
 * Turns release notes into version sections, and an item's inline Markdown into styled runs.
 * fromBytes checks the encoding and hands the text to parse, which walks it line by line and keeps
 * one entry open until the next "## " heading or the end. Items stay raw Markdown there;
 * inlineMarkdownRuns reads one in a separate step through an InlineReader. The reader recurses
 * into emphasis and link labels, and the recursion shares one pending run, so neighbouring text of
 * the same style comes out joined. Results own their strings and do not depend on the input
 * afterwards.
 */
#include "viewrules/settings/ChangelogEntry.h"

#include <glib.h>

#include <cctype>

namespace nalvo::ui {

namespace {

// A view into `text`, so it lives only as long as that text; empty when nothing but `characters`
// is found.
std::string_view trimmed(std::string_view text, std::string_view characters = " \t") {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// Ignores the case of the target only: the prefixes passed below must be in lower case.
bool isWebLink(std::string_view target) {
    const auto lower = [](std::string_view text, std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    return lower(target, "https://") || lower(target, "http://");
}

// Inline Markdown, read left to right. Delimiters that never close stay as text.
class InlineReader {
public:
    explicit InlineReader(std::string_view text) : text_(text) {}

    // Good for one call, as the runs are moved out. The last text is still pending when parse
    // returns, hence the flush.
    std::vector<InlineRun> read() {
        parse(text_, false, false);
        flush();
        return std::move(runs_);
    }

private:
    // `emphasis` and `strong` are the styles around `text`; nested calls add to them. Each branch
    // moves `i` forward even when its markup does not close, so the loop ends.
    void parse(std::string_view text, bool emphasis, bool strong) {
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            // An escaped punctuation mark is plain text and never opens markup: "\*" gives "*".
            // Before a letter, or at the end, the backslash itself is kept.
            if (c == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
                append(text.substr(i + 1, 1), emphasis, strong);
                i += 2;
                continue;
            }
            // The closing fence repeats the opening number of backticks, so a span opened with two
            // can hold a single one. Nothing inside is parsed.
            if (c == '`') {
                std::size_t ticks = 0;
                while (i + ticks < text.size() && text[i + ticks] == '`') ++ticks;
                const std::string fence(ticks, '`');
                const auto close = text.find(fence, i + ticks);
                if (close != std::string_view::npos) {
                    flush();
                    std::string_view code = text.substr(i + ticks, close - i - ticks);
                    // One space on each side of the code is padding.
                    if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ') code = code.substr(1, code.size() - 2);
                    runs_.push_back(InlineRun{std::string(code), true, emphasis, strong, std::nullopt});
                    i = close + ticks;
                    continue;
                }
                // The whole run is passed over at once; otherwise its remaining backticks would be
                // tried as a shorter fence.
                append(fence, emphasis, strong);
                i += ticks;
                continue;
            }
            if (c == '*' || c == '_') {
                std::size_t count = 1;
                while (count < 3 && i + count < text.size() && text[i + count] == c) ++count;
                const std::string delimiter(count, c);
                const auto start = i + delimiter.size();
                const auto close = findClosing(text, start, delimiter);
                if (close != std::string_view::npos && close > start && text[start] != ' ') {
                    // One mark is emphasis, two are strong, three are both: for "***a***" count is
                    // 3, so both conditions hold. The `close > start` test above rejects empty
                    // content and keeps text[start] inside the text.
                    parse(text.substr(start, close - start), emphasis || count != 2, strong || count >= 2);
                    i = close + delimiter.size();
                    continue;
                }
                append(delimiter, emphasis, strong);
                i = start;
                continue;
            }
            if (c == '[') {
                const auto closeBracket = text.find("](", i + 1);
                const auto closeParen = closeBracket == std::string_view::npos ? closeBracket : text.find(')', closeBracket + 2);
                if (closeParen != std::string_view::npos) {
                    // The label ends at the first "](", so parsing it cannot meet another link.
                    const auto label = text.substr(i + 1, closeBracket - i - 1);
                    const auto target = trimmed(text.substr(closeBracket + 2, closeParen - closeBracket - 2));
                    if (isWebLink(target) && target.find(' ') == std::string_view::npos) {
                        // Text before the link must be out of the pending run first, or it would
                        // join the label's first run and become part of the link. The flush after
                        // the label puts its last run in runs_ before the targets are set.
                        flush();
                        const auto before = runs_.size();
                        parse(label, emphasis, strong);
                        flush();
                        for (auto k = before; k < runs_.size(); ++k) runs_[k].link = std::string(target);
                        i = closeParen + 1;
                        continue;
                    }
                    // Not a web link: its label as text.
                    parse(label, emphasis, strong);
                    i = closeParen + 1;
                    continue;
                }
            }
            // One byte at a time: the bytes of a multi-byte character share a style and meet again
            // in the pending run.
            append(text.substr(i, 1), emphasis, strong);
            ++i;
        }
    }

    // The position of the delimiter that closes, or npos. `from` must be at least 1, since the
    // character before a hit is read; callers pass the place after an opening delimiter.
    static std::size_t findClosing(std::string_view text, std::size_t from, const std::string& delimiter) {
        for (std::size_t at = text.find(delimiter, from); at != std::string_view::npos; at = text.find(delimiter, at + 1)) {
            // A shorter delimiter is not part of a longer run; code spans hide delimiters.
            if (at + delimiter.size() < text.size() && text[at + delimiter.size()] == delimiter[0]) {
                while (at + 1 < text.size() && text[at + 1] == delimiter[0]) ++at;
                continue;
            }
            if (text[at - 1] == ' ') continue;
            // A hit between the first backtick and the next one is code: in "*a `x*y` b*" the "*"
            // at 5 lies between the backticks at 3 and 7 and is skipped, and the one at 10 closes.
            if (text.substr(from, at - from).find('`') != std::string_view::npos) {
                const auto tick = text.find('`', from);
                const auto tickClose = text.find('`', tick + 1);
                if (tickClose != std::string_view::npos && tick < at && tickClose > at) continue;
            }
            return at;
        }
        return std::string_view::npos;
    }

    // A run has one style, so a change of style ends the pending run before the new text is added.
    void append(std::string_view text, bool emphasis, bool strong) {
        if (!pending_.text.empty() && (pending_.emphasis != emphasis || pending_.strong != strong)) flush();
        pending_.emphasis = emphasis;
        pending_.strong = strong;
        pending_.text += text;
    }

    void flush() {
        if (!pending_.text.empty()) runs_.push_back(std::move(pending_));
        pending_ = InlineRun{};
    }

    std::string_view text_;
    std::vector<InlineRun> runs_;
    InlineRun pending_;
};

}  // namespace

// Only a hyphen with spaces around it separates parts, so the hyphens inside a date survive. There
// is at least one part, even for an empty heading, which makes parts[0] valid.
ChangelogEntry::Heading ChangelogEntry::parseHeading(std::string_view heading) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (auto at = heading.find(" - "); at != std::string_view::npos; at = heading.find(" - ", start)) {
        parts.push_back(heading.substr(start, at - start));
        start = at + 3;
    }
    parts.push_back(heading.substr(start));
    Heading result;
    result.version = std::string(trimmed(parts[0], "[] "));
    if (parts.size() > 1) result.date = std::string(trimmed(parts[1]));
    return result;
}

std::vector<ChangelogEntry> ChangelogEntry::parse(std::string_view text) {
    std::vector<ChangelogEntry> entries;
    std::optional<ChangelogEntry> open;
    // Stores the open entry if it has items and leaves none open; also called when none is.
    const auto close = [&] {
        if (open && !open->items.empty()) entries.push_back(std::move(*open));
        open.reset();
    };
    std::size_t start = 0;
    // `<=` lets a last line without a line break be read; `start` then becomes size + 1 and ends
    // the loop.
    while (start <= text.size()) {
        // A carriage return ends a line too; the empty line after it is skipped below.
        auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with("## ")) {
            close();
            const auto heading = parseHeading(line.substr(3));
            open = ChangelogEntry{heading.version, heading.date, {}};
            continue;
        }
        // A subheading such as "### Fixed" is skipped without closing the entry, so the items
        // below it join the same version.
        if (!open || line.empty() || line.starts_with("#")) continue;
        // The space matters: a line starting with "**Note**" is no new item but continues the last
        // one.
        if (line.starts_with("- ") || line.starts_with("* ")) {
            open->items.emplace_back(trimmed(line.substr(2)));
        } else if (!open->items.empty()) {
            open->items.back() += " ";
            open->items.back() += line;
        }
    }
    close();
    return entries;
}

std::vector<ChangelogEntry> ChangelogEntry::fromBytes(std::string_view bytes) {
    // One invalid byte refuses the whole text. The length is passed because a view need not end in
    // a null byte.
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return {};
    return parse(bytes);
}

std::vector<InlineRun> inlineMarkdownRuns(std::string_view text) { return InlineReader(text).read(); }

}  // namespace nalvo::ui
