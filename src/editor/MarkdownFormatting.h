#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"

namespace nalvo::editor {

// The Markdown vocabulary of the compose body: colours and fonts of code, headings and
// quotes, the typing-shortcut recognisers, code-block ranges, and the conversion of the
// body to and from Markdown source. Pure functions; the compiled patterns are built once.
namespace MarkdownFormatting {

Color codeBackgroundColor();
Color codeTextColor();
Color quoteTextColor();

struct Inline {
    enum class Kind { link, bold, italic, strikethrough, code };
    Kind kind = Kind::bold;
    std::string url;  // only for links
    bool operator==(const Inline&) const = default;
};

struct InlineMatch {
    TextRange range;            // the whole match, markers included
    icu::UnicodeString text;    // what stands between the markers; a link's label
    Inline kind;
    bool operator==(const InlineMatch&) const = default;
};

struct BlockShortcut {
    enum class Kind { heading, bulletList, numberedList, quote };
    Kind kind = Kind::bulletList;
    int level = 0;  // 1 to 3 for headings
    bool operator==(const BlockShortcut&) const = default;
};

// Link targets the editor accepts: http, https and mailto.
bool isAcceptedLinkTarget(std::string_view target);

// The shortcut that ends at the end of `text` (paragraph start to caret), if any.
std::optional<InlineMatch> inlineMatch(const icu::UnicodeString& text);
AttributedText inlineReplacement(const icu::UnicodeString& text, const Inline& kind, const TextAttributes& attributes,
                                 const Font& baseFont, const FontCatalog& fonts = *FontCatalog::shared());
std::optional<BlockShortcut> blockShortcut(const icu::UnicodeString& text);

Font headingFont(int level, const Font& baseFont);
Font addingTraits(std::uint32_t traits, const Font& font);
TextAttributes codeAttributes(const Font& font, const FontCatalog& fonts = *FontCatalog::shared());
TextAttributes codeBlockAttributes(const Font& font, const FontCatalog& fonts = *FontCatalog::shared());
// One range per run of consecutive code-block paragraphs, without the last line feed.
std::vector<TextRange> codeBlockRanges(const AttributedText& text);

// The formatting Markdown cannot express, each name once, in the order first met.
std::vector<std::string> unsupportedFormatting(const AttributedText& text, const Font& baseFont);
// The body as Markdown: lines joined by "\n", no final line break.
std::string markdown(const AttributedText& text, const Font& baseFont);
AttributedText attributedString(std::string_view markdownText, const Font& baseFont,
                                const std::optional<ParagraphStyle>& paragraphStyle = std::nullopt,
                                const FontCatalog& fonts = *FontCatalog::shared());
AttributedText inlineAttributedString(const icu::UnicodeString& line, const TextAttributes& attributes,
                                      const Font& baseFont, const FontCatalog& fonts = *FontCatalog::shared());
void appendMarkdownRun(const TextAttributes& attributes, TextRange range, const AttributedText& text,
                       icu::UnicodeString& line);

}  // namespace MarkdownFormatting

}  // namespace nalvo::editor
