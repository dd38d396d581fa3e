/*
 * Turns the styled compose body into one HTML document with inline CSS, working on a copy so the
 * caller's text is not changed. Pictures and code blocks are first swapped for token text, the
 * writer walks paragraphs and runs as if the tokens were typed words, and the tokens are then
 * exchanged for img and pre markup. Replacing and restoring share a Tokens value and a record
 * list, and the number inside a token is the index into that list. Images go out first and come
 * back last, so a picture inside a code block is restored too.
 */
#include "editor/HTMLExport.h"

#include "render/HTMLUtilities.h"

#include "base/UUID.h"
#include "editor/ComposeFonts.h"
#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"
#include "editor/TextRegex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nalvo::editor::HTMLExport {

namespace {

// U+FFFC, the object replacement character: it holds the place of an attachment in the text.
constexpr char16_t attachmentCharacter = 0xFFFC;

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text(buffer);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Empty when the color has no sRGB form; runStyle then leaves the declaration out. Clamping to
// 0..1 keeps a component within two hex digits, which the eight byte buffer counts on. For example
// 0.5 gives 127.5, rounds to 128 and is written as 80.
std::string hexColor(const Color& color) {
    auto components = color.toSRGB();
    if (!components) return {};
    char buffer[8];
    auto byte = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", byte((*components)[0]), byte((*components)[1]),
                  byte((*components)[2]));
    return buffer;
}

// Removes the characters that could end the quoted name, the declaration or the attribute around
// it. An unset family becomes the system family, so the shorthand in runStyle has a name to carry.
std::string fontFamilyName(const Font& font) {
    std::string family = font.family.empty() ? std::string(Font::systemFamily) : font.family;
    std::erase_if(family, [](char c) { return c == '\'' || c == '"' || c == ';' || c == '}' || c == '<'; });
    return family;
}

// Joins the declarations of one run. Bold, underlined Georgia at 16 points gives font: bold 16px
// 'Georgia'; text-decoration: underline; while a run without any of these attributes gives an
// empty string, and paragraphContent then writes no span.
std::string runStyle(const TextAttributes& a) {
    std::string style;
    auto add = [&](const std::string& declaration) {
        if (!style.empty()) style += "; ";
        style += declaration;
    };
    if (a.font) {
        std::string shorthand = "font: ";
        if (a.font->isItalic()) shorthand += "italic ";
        if (a.font->isBold()) shorthand += "bold ";
        // The point size is written as px without conversion. The importer reads px back as the
        // same number, so a size survives a round trip.
        shorthand += number(a.font->pointSize) + "px '" + fontFamilyName(*a.font) + "'";
        add(shorthand);
    }
    // A catalog color is not written, which leaves the choice to the reader's mail program. The
    // test matters for links, since clearingDynamicTextColors does not touch their colors.
    if (a.foregroundColor && !a.foregroundColor->isCatalog()) {
        if (auto hex = hexColor(*a.foregroundColor); !hex.empty()) add("color: " + hex);
    }
    if (a.backgroundColor) {
        if (auto hex = hexColor(*a.backgroundColor); !hex.empty()) add("background-color: " + hex);
    }
    // Each part begins with a space, which also serves as the one after the colon, so underline
    // and line-through can stand together in one declaration.
    std::string decoration;
    if (a.underlineStyle.value_or(0) != 0) decoration += " underline";
    if (a.strikethroughStyle.value_or(0) != 0) decoration += " line-through";
    if (!decoration.empty()) add("text-decoration:" + decoration);
    // Every declaration ends with ";", which the family pattern needs.
    if (!style.empty()) style += ";";
    return style;
}

// pre-wrap keeps the user's runs of spaces and tabs, which HTML would otherwise collapse, and the
// zero margin lets paragraphs follow each other like lines. Natural alignment writes nothing, so
// the reader's text direction decides.
std::string paragraphStyleText(const std::optional<ParagraphStyle>& style) {
    std::string text = "margin: 0; white-space: pre-wrap";
    if (!style) return text;
    switch (style->alignment) {
        case TextAlignment::center: text += "; text-align: center"; break;
        case TextAlignment::right: text += "; text-align: right"; break;
        case TextAlignment::justified: text += "; text-align: justify"; break;
        case TextAlignment::left: text += "; text-align: left"; break;
        case TextAlignment::natural: break;
    }
    return text;
}

// Markdown headings keep their level for other mail programs; everything else is a <p>.
std::string paragraphTag(const TextAttributes& first) {
    // The level is found from the size of the paragraph's first character. With a system size of
    // 13, a heading of 20 points has the ratio 1.54 and becomes h1, 17 points gives 1.31 and h2,
    // 15 points gives 1.15 and h3.
    if (!first.markdownHeading || !first.font) return "p";
    const double ratio = first.font->pointSize / FontCatalog::shared()->systemFontSize();
    return ratio >= 1.5 ? "h1" : ratio >= 1.25 ? "h2" : "h3";
}

// Marker formats that name none of these number styles count as bullets and are written as ul.
bool isOrdered(const TextList& list) { return list.markerFormat.find("decimal") != std::string::npos ||
                                              list.markerFormat.find("alpha") != std::string::npos ||
                                              list.markerFormat.find("roman") != std::string::npos; }

// Copies the text in stretches between special characters, escaping each stretch. U+2028, a line
// break inside a paragraph, becomes a br element. An attachment character that is still present is
// dropped, as it means nothing in HTML.
std::string runText(const AttributedText& text, TextRange range) {
    icu::UnicodeString part(text.string(), range.location, range.length);
    std::string out;
    std::int32_t start = 0;
    auto flush = [&](std::int32_t end) {
        if (end > start) out += escaped(toUTF8(icu::UnicodeString(part, start, end - start)));
    };
    for (std::int32_t i = 0; i < part.length(); ++i) {
        const char16_t unit = part.charAt(i);
        if (unit == 0x2028 || unit == attachmentCharacter) {
            flush(i);
            if (unit == 0x2028) out += "<br>";
            start = i + 1;
        }
    }
    flush(part.length());
    return out;
}

// Wraps each run from the inside out: span, then code, then anchor. A paragraph that yields
// nothing gets a br, because browsers give an empty block no height and the blank line would
// vanish.
std::string paragraphContent(const AttributedText& text, TextRange content) {
    std::string out;
    for (const auto& run : text.runs(content)) {
        const std::string body = runText(text, run.range);
        if (body.empty()) continue;
        const TextAttributes& a = *run.attributes;
        std::string piece = body;
        if (auto style = runStyle(a); !style.empty()) piece = "<span style=\"" + escaped(style) + "\">" + piece + "</span>";
        if (a.markdownCode && !a.markdownCodeBlock) piece = "<code>" + piece + "</code>";
        if (a.link) piece = "<a href=\"" + escaped(*a.link) + "\">" + piece + "</a>";
        out += piece;
    }
    return out.empty() ? "<br>" : out;
}

}  // namespace

std::string escaped(std::string_view text, bool quotes) { return render::escapeHTML(text, quotes); }

std::string Tokens::image(std::size_t index) const {
    return "NALVOINLINEIMG" + nonce + "_" + std::to_string(index) + "X";
}

std::string Tokens::codeBlock(std::size_t index) const {
    return "NALVOCODEBLOCK" + nonce + "_" + std::to_string(index);
}

// Sixteen hex digits of a random UUID, without hyphens. restoringCodeBlocks puts the nonce into a
// regular expression unescaped, so a nonce set by hand must hold no pattern characters.
Tokens Tokens::fresh() {
    std::string id = UUID::random().text();
    std::erase(id, '-');
    return Tokens{id.substr(0, 16)};
}

// A fixed color picked for the text stays, a catalog color is removed, and links keep whatever
// they have.
void clearingDynamicTextColors(AttributedText& text) {
    text.modifyAttributes({0, text.length()}, [](TextAttributes& a) {
        if (a.link) return;
        if (a.foregroundColor && !a.foregroundColor->isCatalog()) return;
        a.foregroundColor.reset();
    });
}

// Numbers the pictures in document order first, then edits from the end. With pictures at 3 and 8,
// they become records 0 and 1, and replacing the one at 8 first leaves position 3 valid although
// the token is longer than one character.
AttributedText replacingInlineImagesWithPlaceholders(const AttributedText& text, const Tokens& tokens,
                                                     std::vector<InlineImageRecord>& records) {
    records.clear();
    struct Found {
        TextRange range;
        const InlineImageAttachment* image;
    };
    std::vector<Found> found;
    for (const auto& run : text.runs()) {
        if (!run.attributes->attachment) continue;
        const auto* image = dynamic_cast<const InlineImageAttachment*>(run.attributes->attachment.get());
        // One attachment character per attachment.
        for (std::int32_t i = run.range.location; i < run.range.end(); ++i) {
            if (text.string().charAt(i) == attachmentCharacter) found.push_back({{i, 1}, image});
        }
    }
    if (found.empty()) return text;
    std::vector<std::string> replacements(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        // An attachment of another kind gets no record. Its replacement stays empty, which removes
        // its character from the text.
        if (!found[i].image) continue;
        replacements[i] = tokens.image(records.size());
        records.push_back({found[i].image->cid(), found[i].image->width(), found[i].image->height()});
    }
    AttributedText copy = text;
    for (std::size_t i = found.size(); i-- > 0;) {
        // The token takes over the other attributes of the picture's run, so a link or a list
        // around the picture still reaches the markup.
        TextAttributes attributes = copy.attributesAt(found[i].range.location);
        attributes.attachment.reset();
        copy.replace(found[i].range, AttributedText::fromUTF8(replacements[i], attributes));
    }
    return copy;
}

// Edits from the last range to the first so that earlier ranges stay valid. Records are therefore
// put in at the front, which keeps records[i] matched to the token numbered i.
AttributedText replacingCodeBlocksWithPlaceholders(const AttributedText& text, const Tokens& tokens,
                                                   std::vector<CodeBlockRecord>& records) {
    records.clear();
    const auto ranges = MarkdownFormatting::codeBlockRanges(text);
    if (ranges.empty()) return text;
    AttributedText copy = text;
    // With nothing but the system font, a token in a paragraph of its own is written as a p with
    // one span around it, the shape restoringCodeBlocks looks for.
    TextAttributes tokenAttributes;
    tokenAttributes.font = FontCatalog::shared()->systemFont();
    for (std::size_t i = ranges.size(); i-- > 0;) {
        const TextRange range = ranges[i];
        double size = 13;
        // An empty range at the very end has no character to take a size from, so the 13 stands.
        if (range.length > 0 || range.location < copy.length()) {
            const auto& a = copy.attributesAt(std::min(range.location, copy.length() - 1));
            if (a.font) size = a.font->pointSize;
        }
        records.insert(records.begin(), {icu::UnicodeString(copy.string(), range.location, range.length), size});
        copy.replace(range, AttributedText::fromUTF8(tokens.codeBlock(i), tokenAttributes));
    }
    return copy;
}

// Keeps a stack of the open lists and compares it with the lists of each paragraph: the shared
// outer part stays open, the rest is closed and new levels are opened. For paragraphs in A, then A
// and B, then A again, list B is opened inside the first item of A, which is closed when the third
// paragraph arrives.
std::optional<std::string> attributedStringToHTML(const AttributedText& text) {
    std::string body;
    std::vector<TextListRef> open;  // lists now open, outermost first
    std::vector<bool> itemOpen;
    auto closeTo = [&](std::size_t depth) {
        while (open.size() > depth) {
            // An open item must end before its list does. A level opened only to reach a deeper
            // one has no item to close.
            if (itemOpen.back()) body += "</li>";
            body += isOrdered(*open.back()) ? "</ol>" : "</ul>";
            open.pop_back();
            itemOpen.pop_back();
        }
    };
    auto paragraphs = text.paragraphs();
    // A final line break stands for one more, empty paragraph.
    const bool endsWithBreak = !paragraphs.empty() && paragraphs.back().enclosing.end() > paragraphs.back().content.end();
    for (const auto& paragraph : paragraphs) {
        const std::int32_t first = paragraph.enclosing.location;
        const auto& style = text.attributesAt(first).paragraphStyle;
        const std::vector<TextListRef> lists = style ? style->textLists : std::vector<TextListRef>{};
        std::size_t shared = 0;
        while (shared < open.size() && shared < lists.size() && open[shared] == lists[shared]) ++shared;
        if (lists.empty() || shared < open.size()) closeTo(shared);
        if (lists.empty()) {
            const std::string tag = paragraphTag(text.attributesAt(first));
            body += "<" + tag + " style=\"" + paragraphStyleText(style) + "\">" + paragraphContent(text, paragraph.content) +
                    "</" + tag + ">\n";
            continue;
        }
        // The same list goes on, so its previous item ends here. When a deeper list follows
        // instead, the item stays open and the new list nests inside it.
        if (shared == lists.size() && itemOpen.back()) {
            body += "</li>";
            itemOpen.back() = false;
        }
        for (std::size_t level = shared; level < lists.size(); ++level) {
            const auto& list = *lists[level];
            body += isOrdered(list) ? "<ol" : "<ul";
            if (isOrdered(list) && list.startingItemNumber != 1) {
                body += " start=\"" + std::to_string(list.startingItemNumber) + "\"";
            }
            body += ">";
            open.push_back(lists[level]);
            itemOpen.push_back(false);
        }
        body += "<li style=\"" + paragraphStyleText(style) + "\">" + paragraphContent(text, paragraph.content);
        itemOpen.back() = true;
    }
    closeTo(0);
    if (endsWithBreak) body += "<p style=\"" + paragraphStyleText(std::nullopt) + "\"><br></p>\n";
    std::string document =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
        "</head>\n<body>\n" +
        body + "</body>\n</html>\n";
    // In a full export code blocks are still tokens at this point, so their text is not searched
    // for font declarations.
    return fixingCSSFontFamilies(document);
}

// Widens the single family of a font shorthand into a list with fallbacks: font: 16px 'Georgia';
// becomes font: 16px Georgia, 'Times New Roman', serif; here. A declaration that already has a
// comma after its family does not match, so a second pass changes nothing.
std::string fixingCSSFontFamilies(std::string_view html) {
    static const auto pattern = TextRegex::compile(
        R"((font:\s*[^;}]*?\d+(?:\.\d+)?px\s+)('[^']+'|"[^"]+"|[^;},]+?)(\s*[;}]))");
    if (!pattern) return std::string(html);
    icu::UnicodeString text = fromUTF8(html);
    const auto matches = pattern->allMatches(text);
    // From the last match to the first, as a replacement moves everything behind it.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        auto g1 = it->group(1), g2 = it->group(2), g3 = it->group(3);
        if (!g1 || !g2 || !g3) continue;
        icu::UnicodeString replacement(text, g1->location, g1->length);
        replacement += fromUTF8(cssFontFamilyStack(toUTF8(icu::UnicodeString(text, g2->location, g2->length))));
        replacement += icu::UnicodeString(text, g3->location, g3->length);
        text.replace(it->range().location, it->range().length, replacement);
    }
    return toUTF8(text);
}

// Picks fallbacks by the kind of face: Menlo gives Menlo, Monaco, Consolas, 'Courier New',
// monospace. The name is compared without the quotes it may arrive in.
std::string cssFontFamilyStack(std::string_view family) {
    std::string name(family);
    auto strip = [](char c) { return c == '\'' || c == '"' || c == ' '; };
    while (!name.empty() && strip(name.front())) name.erase(0, 1);
    while (!name.empty() && strip(name.back())) name.pop_back();
    std::string lower = name;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Single quotes, because the list ends up inside a double-quoted style attribute.
    auto quoted = [](const std::string& x) { return x.find(' ') != std::string::npos ? "'" + x + "'" : x; };
    std::vector<std::string> list;
    auto addOthers = [&](std::initializer_list<const char*> others, const char* generic) {
        list.push_back(quoted(name));
        for (const char* other : others) {
            // The requested face already leads the list and is not named twice.
            if (other != list.front()) list.push_back(other);
        }
        list.push_back(generic);
    };
    const bool monospaced = lower.find("monospaced") != std::string::npos || name == "Courier New" ||
                            name == "Menlo" || name == "Monaco" || name == "Andale Mono";
    if (monospaced) {
        // Names with a leading dot are private to the system that made them, so Menlo is asked for
        // instead.
        if (!lower.empty() && lower.front() == '.') name = "Menlo";
        addOthers({"Menlo", "Monaco", "Consolas", "'Courier New'"}, "monospace");
    } else if (name == "Georgia" || name == "Times New Roman" || name == "Palatino" || name == "Baskerville") {
        addOthers({"Georgia", "'Times New Roman'"}, "serif");
    } else if (!lower.empty() && lower.front() == '.') {
        return "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Helvetica, Arial, sans-serif";
    } else {
        addOthers({"Helvetica", "Arial"}, "sans-serif");
    }
    std::string joined;
    for (const auto& item : list) {
        if (!joined.empty()) joined += ", ";
        joined += item;
    }
    return joined;
}

// Replaces the whole paragraph around a token when it can, because a pre element is not allowed
// inside a p. If the token shares its paragraph with other text, the plain search below puts the
// block in the token's place.
std::string restoringCodeBlocks(const std::vector<CodeBlockRecord>& records, const Tokens& tokens,
                                std::string_view html) {
    std::string result(html);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string text = escaped(toUTF8(records[i].text), false);
        const long size = std::lround(records[i].fontSize);
        const std::string block =
            "<pre style=\"margin: 6px 0; padding: 10px 12px; background-color: #f0f0f2; color: #29292e; "
            "border-radius: 6px; white-space: pre-wrap; font-size: " +
            std::to_string(size) + "px; line-height: 1.4; font-family: " + cssFontFamilyStack("Menlo") + "\">" + text +
            "</pre>";
        const std::string token = tokens.codeBlock(i);
        auto pattern = TextRegex::compile("<p[^>]*>(?:<span[^>]*>)?" + token + "(?:</span>)?</p>");
        icu::UnicodeString u = fromUTF8(result);
        if (pattern) {
            if (auto match = pattern->firstMatch(u)) {
                u.replace(match->range().location, match->range().length, fromUTF8(block));
                result = toUTF8(u);
                continue;
            }
        }
        std::string replaced;
        for (std::size_t at = 0;;) {
            std::size_t found = result.find(token, at);
            if (found == std::string::npos) {
                replaced += result.substr(at);
                break;
            }
            replaced += result.substr(at, found - at);
            const std::size_t after = found + token.size();
            // A code block token has no end mark, so token 1 is also the start of token 12. A
            // digit right after it means the token of another block, which is left for its own
            // turn.
            if (after < result.size() && std::isdigit(static_cast<unsigned char>(result[after]))) {
                replaced += token;
            } else {
                replaced += block;
            }
            at = after;
        }
        result = std::move(replaced);
    }
    return result;
}

// Scans the document once from front to back, copying what lies between tokens, so restored markup
// is not searched again.
std::string restoringInlineImages(const std::vector<InlineImageRecord>& records, const Tokens& tokens,
                                  std::string_view html) {
    if (records.empty()) return std::string(html);
    const std::string prefix = "NALVOINLINEIMG" + tokens.nonce + "_";
    std::string result;
    std::size_t at = 0;
    while (true) {
        std::size_t found = html.find(prefix, at);
        if (found == std::string_view::npos) break;
        std::size_t digits = found + prefix.size();
        std::size_t end = digits;
        while (end < html.size() && std::isdigit(static_cast<unsigned char>(html[end]))) ++end;
        // No digits, no closing X or more than nine digits: this is not a token. The prefix is
        // copied as text and the search goes on behind it. Nine digits also keep stoul within
        // range.
        if (end == digits || end >= html.size() || html[end] != 'X' || end - digits > 9) {
            result += html.substr(at, digits - at);
            at = digits;
            continue;
        }
        const std::size_t index = std::stoul(std::string(html.substr(digits, end - digits)));
        result += html.substr(at, found - at);
        if (index < records.size()) {
            const auto& record = records[index];
            // The fraction of a size is cut, not rounded: a width of 320.7 is written as 320.
            result += "<img src=\"cid:" + escaped(record.cid) + "\" width=\"" +
                      std::to_string(static_cast<long long>(record.width)) + "\" height=\"" +
                      std::to_string(static_cast<long long>(record.height)) +
                      "\" style=\"max-width: 100%; height: auto;\" alt=\"\">";
        } else {
            result += html.substr(found, end + 1 - found);
        }
        at = end + 1;
    }
    result += html.substr(at);
    return result;
}

// The order matters. Code blocks are recorded after the pictures have become tokens, so a block's
// text may hold image tokens, and these can only be found once the blocks are back in the
// document.
std::optional<std::string> html(const AttributedText& body, const Tokens& tokens) {
    AttributedText copy = body;
    clearingDynamicTextColors(copy);
    std::vector<InlineImageRecord> images;
    std::vector<CodeBlockRecord> blocks;
    AttributedText withImages = replacingInlineImagesWithPlaceholders(copy, tokens, images);
    AttributedText withBlocks = replacingCodeBlocksWithPlaceholders(withImages, tokens, blocks);
    auto written = attributedStringToHTML(withBlocks);
    if (!written) return std::nullopt;
    return restoringInlineImages(images, tokens, restoringCodeBlocks(blocks, tokens, *written));
}

std::optional<std::string> html(const AttributedText& body) { return html(body, Tokens::fresh()); }

}  // namespace nalvo::editor::HTMLExport
