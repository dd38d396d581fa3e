#pragma once

#include <unicode/unistr.h>

#include <optional>
#include <string>
#include <vector>

namespace nalvo::editor {

// One span of a parsed Markdown line with its inline formatting.
struct InlineMarkdownSpan {
    icu::UnicodeString text;
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    bool code = false;
    std::optional<std::string> link;  // the target as written, escapes removed
};

// Parses the inline syntax of one line (no block syntax; white space kept as written):
// escapes, entities, code spans, emphasis and strong emphasis, "~~" strikethrough,
// links, images (their text only) and autolinks. It never fails.
std::vector<InlineMarkdownSpan> parseInlineMarkdown(const icu::UnicodeString& line);

}  // namespace nalvo::editor
