#pragma once

#include "editor/AttributedText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::editor {

// The compose body as the HTML of a message. Inline images and code blocks stand as
// tokens while the document is written and are put back afterwards.
namespace HTMLExport {

struct InlineImageRecord {
    std::string cid;
    double width = 0;
    double height = 0;
};

struct CodeBlockRecord {
    icu::UnicodeString text;
    double fontSize = 13;
};

// The tokens of one export carry a random part, so text the user typed never
// matches one. Tests may fix it.
struct Tokens {
    std::string nonce;
    std::string image(std::size_t index) const;  // "NALVOINLINEIMG<nonce>_<i>X"
    std::string codeBlock(std::size_t index) const;  // "NALVOCODEBLOCK<nonce>_<i>"
    static Tokens fresh();
};

void clearingDynamicTextColors(AttributedText& text);
AttributedText replacingInlineImagesWithPlaceholders(const AttributedText& text, const Tokens& tokens,
                                                     std::vector<InlineImageRecord>& records);
AttributedText replacingCodeBlocksWithPlaceholders(const AttributedText& text, const Tokens& tokens,
                                                   std::vector<CodeBlockRecord>& records);
// Our writer: a complete document, one <p> (or <li>) per paragraph, a span per run with
// its "font:" shorthand, lists as nested <ul>/<ol>, links as anchors, tokens as text.
std::optional<std::string> attributedStringToHTML(const AttributedText& text);
std::string fixingCSSFontFamilies(std::string_view html);
std::string cssFontFamilyStack(std::string_view family);
std::string restoringCodeBlocks(const std::vector<CodeBlockRecord>& records, const Tokens& tokens,
                                std::string_view html);
std::string restoringInlineImages(const std::vector<InlineImageRecord>& records, const Tokens& tokens,
                                  std::string_view html);

// The whole export in the fixed order; none when the writer fails.
std::optional<std::string> html(const AttributedText& body);
std::optional<std::string> html(const AttributedText& body, const Tokens& tokens);

// Text escaped for an HTML text node or a double-quoted attribute value; code keeps
// its double quotes.
std::string escaped(std::string_view text, bool quotes = true);

}  // namespace HTMLExport

}  // namespace nalvo::editor
