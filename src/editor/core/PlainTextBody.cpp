/*
 * Turns the attributed body into plain text and answers the questions that go with it. The
 * conversion works on a copy, takes attachments out first, then writes paragraph by paragraph,
 * asking itemNumberInTextList for the number and listMarkerPrefixLength for the literal marker to
 * skip. A separate check looks for formatting that would be lost.
 */
#include "editor/core/PlainTextBody.h"

#include <algorithm>

#include "editor/core/TextRegex.h"

namespace nalvo::editor {

namespace {

const std::optional<TextRegex>& markerPrefixPattern() {
    static const auto regex = TextRegex::compile("^\\t[^\\t\\n]{1,16}\\t");
    return regex;
}

bool containsList(const TextAttributes& a, const TextList* list) {
    if (!a.paragraphStyle) return false;
    const auto& lists = a.paragraphStyle->textLists;
    return std::any_of(lists.begin(), lists.end(), [&](const TextListRef& l) { return l.get() == list; });
}

}  // namespace

std::int32_t listMarkerPrefixLength(const icu::UnicodeString& text, TextRange paragraphRange) {
    const auto& regex = markerPrefixPattern();
    if (!regex) return 0;
    // The paragraph is copied out so that ^ means its start. "\t12.\tMilk" gives 5: two tabs and
    // three marker characters.
    const auto match = regex->firstMatch(icu::UnicodeString(text, paragraphRange.location, paragraphRange.length));
    return match ? match->range().length : 0;
}

int itemNumberInTextList(const AttributedText& text, const TextList* list, std::int32_t paragraphStart) {
    // Count the earlier paragraphs of this list's block whose innermost list is this list;
    // items of deeper levels do not count, and a paragraph outside the list ends the block.
    const auto paragraphs = text.paragraphs();
    // paragraphStart has to be the enclosing start of a paragraph, since the walk back begins at
    // the one found here.
    auto it = std::find_if(paragraphs.begin(), paragraphs.end(),
                           [&](const Paragraph& p) { return p.enclosing.location == paragraphStart; });
    int number = list->startingItemNumber;
    while (it != paragraphs.begin()) {
        --it;
        if (it->enclosing.length == 0) break;
        const TextAttributes& a = text.attributesAt(it->enclosing.location);
        if (!containsList(a, list)) break;
        // With a starting number of 1, two earlier items of this list give 3; an item of a nested
        // list in between is passed over without counting.
        if (a.paragraphStyle->textLists.back().get() == list) ++number;
    }
    return number;
}

std::string plainTextFromAttributedString(const AttributedText& input) {
    AttributedText text = input;
    if (text.string().indexOf(char16_t(0xFFFC)) >= 0) {
        std::vector<TextRange> attachments;
        for (const auto& run : text.runs()) {
            if (run.attributes->attachment) attachments.push_back(run.range);
        }
        // Removing from the back keeps the ranges still to be handled valid, as each removal
        // shifts only the text behind it.
        for (auto range = attachments.rbegin(); range != attachments.rend(); ++range) text.replace(*range, AttributedText());
        // Placeholder characters that carry no attachment attribute are removed too, again from
        // the back.
        for (std::int32_t i = text.length(); i-- > 0;) {
            if (text.string().charAt(i) == 0xFFFC) text.replace({i, 1}, AttributedText());
        }
    }
    if (text.empty()) return {};

    const icu::UnicodeString& s = text.string();
    icu::UnicodeString out;
    for (const auto& p : text.paragraphs()) {
        const icu::UnicodeString terminator(s, p.content.end(), p.enclosing.end() - p.content.end());
        // An empty paragraph adds just its line end, without a marker even inside a list.
        if (p.content.length == 0) {
            out.append(terminator);
            continue;
        }
        const TextAttributes& a = text.attributesAt(p.content.location);
        if (a.paragraphStyle && !a.paragraphStyle->textLists.empty()) {
            const auto& lists = a.paragraphStyle->textLists;
            // Four spaces for each level below the first, so a third-level item starts with eight.
            for (std::size_t level = 1; level < lists.size(); ++level) out.append(u"    ");
            const TextList* innermost = lists.back().get();
            out.append(fromUTF8(innermost->marker(itemNumberInTextList(text, innermost, p.enclosing.location))));
            out.append(u' ');
            // A marker has just been written, so a literal one is skipped; otherwise the item
            // would show two.
            const std::int32_t prefix = listMarkerPrefixLength(s, p.content);
            out.append(s, p.content.location + prefix, p.content.length - prefix);
        } else {
            out.append(s, p.content.location, p.content.length);
        }
        out.append(terminator);
    }
    return toUTF8(out);
}

bool hasRichFormatting(const AttributedText& text, const FontCatalog& fonts) {
    for (const auto& run : text.runs()) {
        const TextAttributes& a = *run.attributes;
        if (a.link || a.attachment) return true;
        if (a.underlineStyle && *a.underlineStyle != 0) return true;
        if (a.strikethroughStyle && *a.strikethroughStyle != 0) return true;
        if (a.backgroundColor) return true;
        // Catalog colours do not count as formatting; a foreground colour of another sort does.
        if (a.foregroundColor && !a.foregroundColor->isCatalog()) return true;
        if (a.font && (!a.font->isSystem() || a.font->isBold() || a.font->isItalic() ||
                       a.font->pointSize != fonts.systemFontSize()))
            return true;
        if (a.paragraphStyle && (!a.paragraphStyle->textLists.empty() ||
                                 (a.paragraphStyle->alignment != TextAlignment::natural &&
                                  a.paragraphStyle->alignment != TextAlignment::left)))
            return true;
    }
    return false;
}

}  // namespace nalvo::editor
