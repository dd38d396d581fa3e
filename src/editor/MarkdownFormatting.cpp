/*
 * Recognises Markdown typed into the compose body and supplies the attributes that display it. For
 * inline markers, inlineMatch finds the construct ending at the caret and inlineReplacement builds
 * the styled text that stands for it; blockShortcut does the recognising for paragraph markers.
 * The font and code helpers are shared with the conversion from Markdown source, so typed and
 * converted text look alike. Code is flagged in the attributes as well as styled, and
 * codeBlockRanges relies on that flag.
 */
#include "editor/MarkdownFormatting.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

#include "editor/TextRegex.h"

namespace nalvo::editor::MarkdownFormatting {

Color codeBackgroundColor() { return Color::srgb(0.94, 0.94, 0.95); }
Color codeTextColor() { return Color::srgb(0.16, 0.16, 0.18); }
Color quoteTextColor() { return Color::srgb(0.40, 0.40, 0.42); }

namespace {

struct InlinePattern {
    std::optional<TextRegex> regex;  // none when it did not compile: skipped
    std::string_view kind;
};

// The patterns are anchored at the end, so a construct is recognised as its closing marker is
// typed. The lookarounds keep markers inside words plain: neither "2*3*" nor "snake_case_"
// matches. They also keep single and double asterisks apart, so the bold and italic patterns do
// not compete for the same text.
const std::vector<InlinePattern>& inlinePatterns() {
    static const std::vector<InlinePattern> patterns = [] {
        const std::pair<std::string_view, std::string_view> table[] = {
            {"link", R"(\[([^\]\n]+)\]\(([^)\s]+)\)$)"},
            {"code", R"((?<!`)`([^`\n]+)`$)"},
            {"bold", R"((?<![\w*])\*\*(?!\s)([^*\n]+?)(?<!\s)\*\*$)"},
            {"strike", R"((?<![\w~])~~(?!\s)([^~\n]+?)(?<!\s)~~$)"},
            {"italic", R"((?<![\w*])\*(?![\s*])([^*\n]+?)(?<![\s*])\*$)"},
            {"italic", R"((?<![\w_])_(?![\s_])([^_\n]+?)(?<![\s_])_$)"},
        };
        std::vector<InlinePattern> result;
        for (const auto& [kind, pattern] : table) result.push_back({TextRegex::compile(pattern), kind});
        return result;
    }();
    return patterns;
}

const std::optional<TextRegex>& schemePattern() {
    // Something must follow the colon, so a bare "mailto:" is refused.
    static const auto regex = TextRegex::compile("^([A-Za-z][A-Za-z0-9+.-]*):(.+)$");
    return regex;
}

bool validRange(const std::optional<TextRange>& range, std::int32_t length) {
    return range && range->location >= 0 && range->end() <= length;
}

}  // namespace

bool isAcceptedLinkTarget(std::string_view target) {
    const auto& regex = schemePattern();
    if (!regex) return false;
    const icu::UnicodeString text = fromUTF8(target);
    const auto match = regex->firstMatch(text);
    if (!match) return false;
    icu::UnicodeString scheme(text, match->group(1)->location, match->group(1)->length);
    // The root locale keeps this independent of the user's language; under Turkish rules the "I"
    // in "MAILTO" would become a dotless letter and the comparison would fail.
    scheme.toLower(icu::Locale::getRoot());
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

// The first pattern in table order that passes its checks wins. For "go *now*" the result has
// range {3, 5}, markers included, the text "now" from group {4, 3}, and the kind italic.
std::optional<InlineMatch> inlineMatch(const icu::UnicodeString& text) {
    for (const auto& pattern : inlinePatterns()) {
        if (!pattern.regex) continue;
        const auto match = pattern.regex->firstMatch(text);
        if (!match || !validRange(match->group(1), text.length())) continue;
        Inline kind;
        if (pattern.kind == "link") {
            if (!validRange(match->group(2), text.length())) continue;
            const auto target = match->group(2).value();
            std::string url = toUTF8(icu::UnicodeString(text, target.location, target.length));
            // Only web and mail targets become links; anything else stays as typed.
            if (!isAcceptedLinkTarget(url)) continue;
            kind = {Inline::Kind::link, std::move(url)};
        } else if (pattern.kind == "code") {
            kind.kind = Inline::Kind::code;
        } else if (pattern.kind == "bold") {
            kind.kind = Inline::Kind::bold;
        } else if (pattern.kind == "strike") {
            kind.kind = Inline::Kind::strikethrough;
        } else {
            kind.kind = Inline::Kind::italic;
        }
        const TextRange group = *match->group(1);
        return InlineMatch{match->range(), icu::UnicodeString(text, group.location, group.length), kind};
    }
    return std::nullopt;
}

AttributedText inlineReplacement(const icu::UnicodeString& text, const Inline& kind, const TextAttributes& attributes,
                                 const Font& baseFont, const FontCatalog& fonts) {
    // Working on a copy of the surrounding attributes lets bold typed inside a link, for example,
    // keep the link.
    TextAttributes a = attributes;
    const Font font = a.font.value_or(baseFont);
    switch (kind.kind) {
        case Inline::Kind::bold: a.font = addingTraits(FontTraits::bold, font); break;
        case Inline::Kind::italic: a.font = addingTraits(FontTraits::italic, font); break;
        case Inline::Kind::strikethrough: a.strikethroughStyle = 1; break;
        case Inline::Kind::code: a.merge(codeAttributes(font, fonts)); break;
        case Inline::Kind::link: a.link = kind.url; break;
    }
    return AttributedText(text, a);
}

// The whole text must equal the marker, trailing space included, so "2. " and "#### " are not
// shortcuts.
std::optional<BlockShortcut> blockShortcut(const icu::UnicodeString& text) {
    using K = BlockShortcut::Kind;
    if (text == u"- " || text == u"* " || text == u"+ ") return BlockShortcut{K::bulletList};
    if (text == u"1. " || text == u"1) ") return BlockShortcut{K::numberedList};
    if (text == u"> ") return BlockShortcut{K::quote};
    if (text == u"# ") return BlockShortcut{K::heading, 1};
    if (text == u"## ") return BlockShortcut{K::heading, 2};
    if (text == u"### ") return BlockShortcut{K::heading, 3};
    return std::nullopt;
}

Font headingFont(int level, const Font& baseFont) {
    // A 14-point base gives 22, 19 and 16 points for levels 1, 2 and 3; markdown() later recovers
    // the level from the ratio of these sizes, so its thresholds must fit these scales.
    const double scale = level == 1 ? 1.6 : level == 2 ? 1.35 : 1.15;
    // std::round takes halves away from zero.
    return addingTraits(FontTraits::bold, baseFont).withSize(std::round(baseFont.pointSize * scale));
}

// Traits are added to those already present, so applying bold and then italic yields both.
Font addingTraits(std::uint32_t traits, const Font& font) { return font.withTraits(font.traits | traits); }

namespace {

Font codeFont(const Font& font, const FontCatalog& fonts) {
    // One point below the surrounding text but never under 10: 14 becomes 13, and 10.5 becomes 10.
    const double size = std::max(10.0, font.pointSize - 1);
    if (auto menlo = fonts.font("Menlo", size)) return *menlo;
    return Font::monospacedSystem(size);
}

}  // namespace

TextAttributes codeAttributes(const Font& font, const FontCatalog& fonts) {
    TextAttributes a;
    a.font = codeFont(font, fonts);
    a.backgroundColor = codeBackgroundColor();
    a.foregroundColor = codeTextColor();
    a.markdownCode = true;
    return a;
}

// Unlike inline code this sets no background, and it adds the block flag by which codeBlockRanges
// finds the paragraphs.
TextAttributes codeBlockAttributes(const Font& font, const FontCatalog& fonts) {
    TextAttributes a;
    a.font = codeFont(font, fonts);
    a.foregroundColor = codeTextColor();
    a.markdownCode = true;
    a.markdownCodeBlock = true;
    return a;
}

std::vector<TextRange> codeBlockRanges(const AttributedText& text) {
    std::vector<TextRange> ranges;
    for (const auto& paragraph : text.paragraphs()) {
        const TextRange p = paragraph.enclosing;
        // The first character decides for the whole paragraph; an empty range has no character to
        // ask.
        if (p.length == 0 || !text.attributesAt(p.location).markdownCodeBlock) continue;
        TextRange range = p;
        if (text.string().charAt(p.end() - 1) == u'\n') --range.length;
        // The previous range stops before its line feed, so an adjoining paragraph starts one past
        // its end. For two code paragraphs "a\nb\n" the first gives {0, 1}; the second starts at
        // 2, and the range grows to {0, 3}, taking in the line feed between them.
        if (!ranges.empty() && ranges.back().end() == p.location - 1) {
            ranges.back().length = range.end() - ranges.back().location;
        } else {
            ranges.push_back(range);
        }
    }
    return ranges;
}

}  // namespace nalvo::editor::MarkdownFormatting
