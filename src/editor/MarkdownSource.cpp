// The compose body as Markdown source and back.
#include <algorithm>
#include <cmath>
#include <map>

#include "editor/InlineMarkdown.h"
#include "editor/MarkdownFormatting.h"
#include "editor/TextRegex.h"

namespace nalvo::editor::MarkdownFormatting {

namespace {

// Natural and left alignment are the ordinary case and are not reported as lost.
bool isNotableAlignment(const std::optional<ParagraphStyle>& style) {
    if (!style) return false;
    const auto a = style->alignment;
    return a == TextAlignment::right || a == TextAlignment::center || a == TextAlignment::justified;
}

icu::UnicodeString trimmedWhitespace(const icu::UnicodeString& text) {
    std::int32_t from = 0, to = text.length();
    while (from < to && isWhitespaceCharacter(text.char32At(from))) from = text.moveIndex32(from, 1);
    while (to > from && isWhitespaceCharacter(text.char32At(text.moveIndex32(to, -1)))) to = text.moveIndex32(to, -1);
    return icu::UnicodeString(text, from, to - from);
}

// The index must be 0 to 3: heading, bullet, number, quote. Lists may be indented, headings and
// quotes may not, and the space after ">" is optional. Four or more hashes match nothing and stay
// text.
const std::optional<TextRegex>& linePattern(int which) {
    static const std::optional<TextRegex> patterns[] = {
        TextRegex::compile("^#{1,3} "),
        TextRegex::compile(R"(^\s*[-*+] )"),
        TextRegex::compile(R"(^\s*\d+[.)] )"),
        TextRegex::compile("^> ?"),
    };
    return patterns[which];
}

std::optional<TextRange> matchRange(const TextRegex& regex, const icu::UnicodeString& line) {
    const auto match = regex.firstMatch(line);
    if (!match) return std::nullopt;
    return match->range();
}

}  // namespace

std::vector<std::string> unsupportedFormatting(const AttributedText& text, const Font& baseFont) {
    std::vector<std::string> names;
    auto add = [&](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    for (const auto& run : text.runs()) {
        const TextAttributes& a = *run.attributes;
        if (a.attachment) add("images");
        // Catalog colours are not counted as chosen by the user, and code brings its own
        // background that the backticks already stand for.
        if (!a.markdownCode && a.backgroundColor && !a.backgroundColor->isCatalog()) add("highlights");
        // Code, quotes and links have colours of their own, which the Markdown markers imply.
        if (!a.markdownCode && !a.markdownQuote && !a.link && a.foregroundColor && !a.foregroundColor->isCatalog())
            add("text colours");
        if (a.underlineStyle && *a.underlineStyle != 0 && !a.link) add("underline");
        // Headings and code differ from the base font by design, so their family and size are not
        // a loss.
        if (!a.markdownCode && !a.markdownHeading && a.font) {
            if (a.font->family != baseFont.family) add("fonts");
            if (std::abs(a.font->pointSize - baseFont.pointSize) > 0.5) add("text sizes");
        }
        if (isNotableAlignment(a.paragraphStyle)) add("alignment");
    }
    return names;
}

void appendMarkdownRun(const TextAttributes& attributes, TextRange range, const AttributedText& text,
                       icu::UnicodeString& line) {
    const icu::UnicodeString runText(text.string(), range.location, range.length);
    // Markdown does not read emphasis whose markers touch blanks on the inside, so the markers go
    // around the trimmed core and the spaces go outside. A bold " hi " has one leading and one
    // trailing space and becomes " **hi** ".
    const icu::UnicodeString core = trimmedWhitespace(runText);
    const bool strike = attributes.strikethroughStyle && *attributes.strikethroughStyle != 0;
    // Heading fonts are bold already, so writing the markers too would repeat what the hashes say.
    const bool bold = attributes.font && attributes.font->isBold() && !attributes.markdownHeading;
    const bool italic = attributes.font && attributes.font->isItalic();
    const bool formatted = attributes.markdownCode || bold || italic || strike || attributes.link;
    // Unformatted text is written as it stands, tabs at its ends included.
    if (core.isEmpty() || !formatted) {
        line.append(runText);
        return;
    }
    std::int32_t leading = 0, trailing = 0;
    while (leading < runText.length() && runText.charAt(leading) == u' ') ++leading;
    while (trailing < runText.length() - leading && runText.charAt(runText.length() - 1 - trailing) == u' ') ++trailing;

    icu::UnicodeString wrapped = core;
    auto wrap = [&](const char16_t* marker) { wrapped = icu::UnicodeString(marker) + wrapped + marker; };
    // Markers inside backticks would show up literally, so code drops bold, italic and
    // strikethrough.
    if (attributes.markdownCode) {
        wrap(u"`");
    } else {
        if (bold) wrap(italic ? u"***" : u"**");
        else if (italic) wrap(u"*");
        if (strike) wrap(u"~~");
    }
    // The link goes on last so that the other markers end up inside its label.
    if (attributes.link) wrapped = u"[" + wrapped + u"](" + fromUTF8(*attributes.link) + u")";
    line.append(icu::UnicodeString(runText, 0, leading)).append(wrapped).append(icu::UnicodeString(runText, runText.length() - trailing, trailing));
}

std::string markdown(const AttributedText& text, const Font& baseFont) {
    std::vector<icu::UnicodeString> lines;
    // Keyed by list object, so two separate numbered lists count independently, each from 1.
    std::map<const TextList*, int> counters;
    bool inCode = false;
    const icu::UnicodeString& s = text.string();
    for (const auto& paragraph : text.paragraphs()) {
        TextRange content = paragraph.enclosing;
        while (content.length > 0 && isNewlineCharacter(s.charAt(content.end() - 1))) --content.length;

        // A paragraph counts as code when it has content and every run in it is flagged, so a line
        // made up wholly of inline code is written as a fenced block too. One unflagged run sends
        // the paragraph down the ordinary path, where appendMarkdownRun puts backticks around the
        // code parts.
        bool isCode = content.length > 0;
        for (const auto& run : text.runs(content)) isCode = isCode && run.attributes->markdownCode;
        if (isCode) {
            // Consecutive code paragraphs share one fence: it opens at the first and closes at the
            // next paragraph that is not code, or after the loop when the text ends in code.
            if (!inCode) lines.emplace_back(u"```");
            inCode = true;
            lines.emplace_back(s, content.location, content.length);
            continue;
        }
        if (inCode) lines.emplace_back(u"```");
        inCode = false;

        icu::UnicodeString line;
        // The enclosing range includes the line break, so a list item without text still has a
        // character that tells its kind; an empty last paragraph has none.
        if (paragraph.enclosing.length > 0) {
            const TextAttributes& first = text.attributesAt(paragraph.enclosing.location);
            if (first.paragraphStyle && !first.paragraphStyle->textLists.empty()) {
                const TextListRef& list = first.paragraphStyle->textLists.front();
                if (list->markerFormat.find("decimal") != std::string::npos) {
                    line = fromUTF8(std::to_string(++counters[list.get()]) + ". ");
                } else {
                    line = u"- ";
                }
            } else if (first.markdownQuote) {
                line = u"> ";
            } else if (first.markdownHeading && first.font) {
                const double ratio = first.font->pointSize / baseFont.pointSize;
                // The limits lie between the scales 1.6, 1.35 and 1.15 of headingFont, leaving
                // room for its rounding: with a 14-point base, 19 points gives about 1.36 and so
                // "## ".
                line = ratio >= 1.5 ? u"# " : ratio >= 1.25 ? u"## " : u"### ";
            }
        }
        for (const auto& run : text.runs(content)) appendMarkdownRun(*run.attributes, run.range, text, line);
        lines.push_back(std::move(line));
    }
    if (inCode) lines.emplace_back(u"```");

    icu::UnicodeString joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined.append(u'\n');
        joined.append(lines[i]);
    }
    return toUTF8(joined);
}

AttributedText inlineAttributedString(const icu::UnicodeString& line, const TextAttributes& attributes,
                                      const Font& baseFont, const FontCatalog& fonts) {
    AttributedText result;
    for (const auto& span : parseInlineMarkdown(line)) {
        TextAttributes a = attributes;
        // Kept apart from f because the code font is derived from the untouched font, not from one
        // already made bold or italic.
        const Font original = a.font.value_or(baseFont);
        if (span.strong || span.emphasis || span.strikethrough || span.code) {
            Font f = original;
            if (span.strong) f = addingTraits(FontTraits::bold, f);
            if (span.emphasis) f = addingTraits(FontTraits::italic, f);
            a.font = f;
            if (span.strikethrough) a.strikethroughStyle = 1;
            if (span.code) a.merge(codeAttributes(original, fonts));
        }
        // A target we would not accept from the link sheet keeps its label only.
        if (span.link && isAcceptedLinkTarget(*span.link)) a.link = span.link;
        result.append(span.text, a);
    }
    return result;
}

AttributedText attributedString(std::string_view markdownText, const Font& baseFont,
                                const std::optional<ParagraphStyle>& paragraphStyle, const FontCatalog& fonts) {
    icu::UnicodeString source = fromUTF8(markdownText);
    // Without this a carriage return would remain at the end of each line from CRLF text.
    source.findAndReplace(u"\r\n", u"\n");
    std::vector<icu::UnicodeString> lines;
    // Yields one line more than there are line feeds: "a\n" gives "a" and an empty line, and empty
    // input gives a single empty line.
    for (std::int32_t start = 0;;) {
        const std::int32_t end = source.indexOf(u'\n', start);
        if (end < 0) {
            lines.emplace_back(source, start);
            break;
        }
        lines.emplace_back(source, start, end - start);
        start = end + 1;
    }

    const ParagraphStyle baseStyle = paragraphStyle.value_or(ParagraphStyle{});
    // Neighbouring items must share one list object, since numbering compares lists by pointer.
    // The object is made at the first item and dropped when a line of another kind follows, so a
    // later item starts a new list.
    TextListRef bullets, numbers;
    bool inCode = false;
    AttributedText result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const icu::UnicodeString lineEnd = i + 1 < lines.size() ? u"\n" : u"";
        icu::UnicodeString line = lines[i];
        // Fence lines produce no text, and whatever follows the backticks is dropped. The list
        // objects are left alone here, so items directly before and after a code block belong to
        // the same list. A fence that is never closed makes the rest of the text code.
        if (trimmedWhitespace(line).startsWith(u"```")) {
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            // Code lines keep their indentation and markers, because neither the line patterns nor
            // the inline parser see them.
            TextAttributes a = codeBlockAttributes(baseFont, fonts);
            a.paragraphStyle = baseStyle;
            result.append(line + lineEnd, a);
            continue;
        }
        ParagraphStyle style = baseStyle;
        TextAttributes a;
        a.font = baseFont;
        std::optional<TextRange> marker;
        // The branches are tried in turn, and a failed test leaves marker empty, so the removal
        // below strips just the prefix of the branch that was taken.
        if (const auto& p = linePattern(0); p && (marker = matchRange(*p, line))) {
            // The match includes the space, so "## " has length 3 and gives level 2.
            a.font = headingFont(marker->length - 1, baseFont);
            a.markdownHeading = true;
            bullets.reset();
            numbers.reset();
        } else if (const auto& p = linePattern(1); p && (marker = matchRange(*p, line))) {
            if (!bullets) bullets = TextList::make(std::string(TextList::discFormat));
            style.textLists = {bullets};
            numbers.reset();
        } else if (const auto& p = linePattern(2); p && (marker = matchRange(*p, line))) {
            // The typed number is not read: it goes with the marker, and numbering then comes from
            // the list object.
            if (!numbers) numbers = TextList::make(std::string(decimalListMarkerFormat));
            style.textLists = {numbers};
            bullets.reset();
        } else if (const auto& p = linePattern(3); p && (marker = matchRange(*p, line))) {
            // Both indents grow together so that wrapped lines align with the first.
            style.headIndent += 16;
            style.firstLineHeadIndent += 16;
            a.foregroundColor = quoteTextColor();
            a.markdownQuote = true;
            bullets.reset();
            numbers.reset();
        } else {
            bullets.reset();
            numbers.reset();
        }
        if (marker) line.remove(marker->location, marker->length);
        a.paragraphStyle = style;
        result.append(inlineAttributedString(line, a, baseFont, fonts));
        // The line feed takes the paragraph's attributes and not those of the last inline span.
        // For an item or quote without text it is the one character that carries the paragraph
        // style, which markdown() reads back.
        result.append(lineEnd, a);
    }
    return result;
}

}  // namespace nalvo::editor::MarkdownFormatting
