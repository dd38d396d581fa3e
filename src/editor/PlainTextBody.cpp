/*
 * Flattens the compose body to plain text and tells whether doing so would lose formatting.
 * plainTextFromAttributedString removes attachments, then goes paragraph by paragraph, writing
 * indentation and a generated marker before list items and copying the rest. Numbers follow list
 * identity, so paragraphs belong together when they point to the same list object.
 * itemNumberInTextList gives the same backward count for a single position.
 */
#include "editor/PlainTextBody.h"

#include <algorithm>
#include <map>

#include "editor/TextRegex.h"

namespace nalvo::editor {

namespace {

const std::optional<TextRegex>& markerPrefixPattern() {
    static const auto regex = TextRegex::compile("^\\t[^\\t\\n]{1,16}\\t");
    return regex;
}

// Compares pointers, so two lists with the same format remain different lists.
bool containsList(const TextAttributes& a, const TextList* list) {
    if (!a.paragraphStyle) return false;
    const auto& lists = a.paragraphStyle->textLists;
    return std::any_of(lists.begin(), lists.end(), [&](const TextListRef& l) { return l.get() == list; });
}

}  // namespace

// Measures a marker that is part of the text itself, written as tab, 1 to 16 characters, tab:
// "\t1.\tMilk" gives 4. The paragraph is copied out first so that the pattern's start anchor means
// the paragraph's start.
std::int32_t listMarkerPrefixLength(const icu::UnicodeString& text, TextRange paragraphRange) {
    const auto& regex = markerPrefixPattern();
    if (!regex) return 0;
    const auto match = regex->firstMatch(icu::UnicodeString(text, paragraphRange.location, paragraphRange.length));
    return match ? match->range().length : 0;
}

namespace {

// Counts the earlier paragraphs of this list's block whose innermost list is this list;
// items of deeper levels do not count, and a paragraph outside the list ends the block.
int itemNumber(const AttributedText& text, const std::vector<Paragraph>& paragraphs, std::size_t index,
               const TextList* list) {
    // Walks backwards from the paragraph before index. In a list starting at 1, with an item, a
    // deeper item and then the paragraph asked for, the deeper one is passed over, the first one
    // counts, and the result is 2.
    int number = list->startingItemNumber;
    while (index-- > 0) {
        const Paragraph& p = paragraphs[index];
        if (p.enclosing.length == 0) break;
        const TextAttributes& a = text.attributesAt(p.enclosing.location);
        if (!containsList(a, list)) break;
        if (a.paragraphStyle->textLists.back().get() == list) ++number;
    }
    return number;
}

// Whether every paragraph after `from` up to `to` still holds the list (deeper items).
bool continuesList(const AttributedText& text, const std::vector<Paragraph>& paragraphs, std::size_t from,
                   std::size_t to, const TextList* list) {
    // Looks strictly between the two positions, so directly adjacent items always continue the
    // list.
    for (std::size_t i = from + 1; i < to; ++i) {
        if (paragraphs[i].enclosing.length == 0 || !containsList(text.attributesAt(paragraphs[i].enclosing.location), list))
            return false;
    }
    return true;
}

}  // namespace

int itemNumberInTextList(const AttributedText& text, const TextList* list, std::int32_t paragraphStart) {
    const auto paragraphs = text.paragraphs();
    // Finds the paragraph that contains the position, which need not be its exact start; a
    // position past the last paragraph counts back from the end.
    std::size_t index = 0;
    while (index < paragraphs.size() && paragraphs[index].enclosing.end() <= paragraphStart) ++index;
    return itemNumber(text, paragraphs, index, list);
}

std::string plainTextFromAttributedString(const AttributedText& input) {
    AttributedText text = input;
    if (text.string().indexOf(char16_t(0xFFFC)) >= 0) {
        std::vector<TextRange> attachments;
        for (const auto& run : text.runs()) {
            if (run.attributes->attachment) attachments.push_back(run.range);
        }
        // Back to front, so that the ranges collected earlier stay valid while text is removed.
        for (auto range = attachments.rbegin(); range != attachments.rend(); ++range) text.replace(*range, AttributedText());
        // Removes object replacement characters that carry no attachment and so were not among the
        // runs above.
        for (std::int32_t i = text.length(); i-- > 0;) {
            if (text.string().charAt(i) == 0xFFFC) text.replace({i, 1}, AttributedText());
        }
    }
    if (text.empty()) return {};

    // This reference is taken after the last edit; text must not change while it and the paragraph
    // ranges are in use.
    const icu::UnicodeString& s = text.string();
    icu::UnicodeString out;
    const auto paragraphs = text.paragraphs();
    // Item numbers continue from the previous item of the same list, so counting is one pass.
    std::map<const TextList*, std::pair<std::size_t, int>> lastItem;  // list -> (paragraph index, number)
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const Paragraph& p = paragraphs[index];
        // The line ending is copied as found, and a last paragraph without one adds nothing.
        const icu::UnicodeString terminator(s, p.content.end(), p.enclosing.end() - p.content.end());
        if (p.content.length == 0) {
            out.append(terminator);
            continue;
        }
        const TextAttributes& a = text.attributesAt(p.content.location);
        if (a.paragraphStyle && !a.paragraphStyle->textLists.empty()) {
            const auto& lists = a.paragraphStyle->textLists;
            // Four spaces for each level below the first: an item in two nested lists is indented
            // by four.
            for (std::size_t level = 1; level < lists.size(); ++level) out.append(u"    ");
            const TextList* innermost = lists.back().get();
            int number = 0;
            const auto previous = lastItem.find(innermost);
            // The remembered number is good only while every paragraph in between still holds this
            // list; after a break the backward count decides afresh.
            if (previous != lastItem.end() && continuesList(text, paragraphs, previous->second.first, index, innermost)) {
                number = previous->second.second + 1;
            } else {
                number = itemNumber(text, paragraphs, index, innermost);
            }
            lastItem[innermost] = {index, number};
            out.append(fromUTF8(innermost->marker(number)));
            out.append(u' ');
            // A marker already typed out in the text is skipped, or the item would show two:
            // "\t3.\tMilk" contributes just "Milk" after the generated marker.
            const std::int32_t prefix = listMarkerPrefixLength(s, p.content);
            out.append(s, p.content.location + prefix, p.content.length - prefix);
        } else {
            out.append(s, p.content.location, p.content.length);
        }
        out.append(terminator);
    }
    return toUTF8(out);
}

// Stops at the first run with something plain text cannot show. A background of any kind counts,
// while a foreground colour from the catalog does not. The font must be the plain system font at
// exactly the system size, and a run without a font passes.
bool hasRichFormatting(const AttributedText& text, const FontCatalog& fonts) {
    for (const auto& run : text.runs()) {
        const TextAttributes& a = *run.attributes;
        if (a.link || a.attachment) return true;
        if (a.underlineStyle && *a.underlineStyle != 0) return true;
        if (a.strikethroughStyle && *a.strikethroughStyle != 0) return true;
        if (a.backgroundColor) return true;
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
