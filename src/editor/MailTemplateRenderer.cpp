/*
 * Renders a stored message body as rich text with its placeholders resolved. renderBody imports
 * the HTML, normalises it with the given font, drops trailing newlines and then asks
 * placeholderValue about each name the regex finds. A value replaces the braces; no value leaves
 * the field in place, highlighted and tagged with its name. The clipboard is read through a
 * callback, so it is touched just when a placeholder asks for it.
 */
#include "editor/MailTemplateRenderer.h"

#include "editor/HTMLImport.h"

#include <glib.h>
#include <unicode/datefmt.h>
#include <unicode/uchar.h>

#include <memory>

namespace nalvo::editor::MailTemplateRenderer {

namespace {

// Steps by whole code points, so a surrogate pair at either end is never cut in half.
std::string trimmedText(const std::string& text) {
    icu::UnicodeString u = fromUTF8(text);
    std::int32_t start = 0, end = u.length();
    auto blank = [](UChar32 c) { return u_isWhitespace(c) || isNewlineCharacter(c); };
    while (start < end && blank(u.char32At(start))) start = u.moveIndex32(start, 1);
    while (end > start && blank(u.char32At(u.moveIndex32(end, -1)))) end = u.moveIndex32(end, -1);
    return toUTF8(icu::UnicodeString(u, start, end - start));
}

// Folds an empty string into "no value", so renderBody leaves a field to type over instead of
// deleting the placeholder.
std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

// The validator stops at the first byte that does not complete a valid character, and the copy
// ends there. A two-byte "é" with maxBytes 1 therefore gives an empty string, not half a letter. A
// NUL byte ends the text as well.
std::string clippedUTF8(std::string_view text, std::size_t maxBytes) {
    const std::string_view head = text.substr(0, maxBytes);
    const gchar* end = nullptr;
    g_utf8_validate(head.data(), static_cast<gssize>(head.size()), &end);
    return std::string(head.data(), static_cast<std::size_t>(end - head.data()));
}

const std::optional<TextRegex>& placeholderRegex() {
    // A name starts with an ASCII letter or underscore and has at most 41 characters, so
    // "{my_name}" matches while "{1st}" and "{}" stay ordinary text.
    static const std::optional<TextRegex> pattern = TextRegex::compile(R"(\{([A-Za-z_][A-Za-z0-9_ ]{0,40})\})");
    return pattern;
}

Color placeholderHighlightColor() { return Color::srgb(1.0, 0.9, 0.55); }

std::string longDate(std::chrono::system_clock::time_point date) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    if (!format) return {};
    const UDate milliseconds =
        static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    icu::UnicodeString text;
    format->format(milliseconds, text);
    return toUTF8(text);
}

std::optional<std::string> placeholderValue(std::string_view name, const Context& context,
                                            const ClipboardSource& clipboard) {
    icu::UnicodeString lowered = fromUTF8(name);
    lowered.toLower();
    const std::string key = toUTF8(lowered);
    if (key == "first_name") {
        auto recipient = nonEmpty(context.recipientName);
        if (!recipient) return std::nullopt;
        std::size_t start = recipient->find_first_not_of(' ');
        if (start == std::string::npos) return recipient;
        std::size_t end = recipient->find(' ', start);
        // With " Ann Lee", start is 1 and end is 4, which gives "Ann"; a single word runs to the
        // end of the string.
        return recipient->substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (key == "name") return nonEmpty(context.recipientName);
    if (key == "email") return nonEmpty(context.recipientEmail);
    if (key == "my_name") return nonEmpty(context.myName);
    if (key == "date") return longDate(context.date);
    if (key == "clipboard") {
        if (!clipboard) return std::nullopt;
        auto text = clipboard();
        if (!text) return std::nullopt;
        // Cutting comes before trimming, so leading blanks count towards the limit.
        std::string value = trimmedText(clippedUTF8(*text, kMaxClipboardPlaceholderBytes));
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

AttributedText trimmingTrailingNewlines(const AttributedText& text) {
    std::int32_t end = text.length();
    while (end > 0) {
        const char16_t unit = text.string().charAt(end - 1);
        // A lone surrogate unit is not a character that can be classified, so it ends the
        // trimming.
        if (U16_IS_SURROGATE(unit) || !isNewlineCharacter(unit)) break;
        --end;
    }
    return text.substring({0, end});
}

AttributedText renderBody(const MailTemplate& mailTemplate, const Context& context, const Font& font,
                          const ClipboardSource& clipboard, const FontCatalog& fonts) {
    AttributedText source;
    if (!mailTemplate.bodyHTML.empty()) {
        if (auto imported = HTMLImport::attributedStringFromHTML(mailTemplate.bodyHTML, fonts)) {
            source = normalizingPastedText(*imported, font, true);
        }
    }
    AttributedText copy = trimmingTrailingNewlines(source);
    const auto& pattern = placeholderRegex();
    if (!pattern) return copy;
    // Matches are collected once, before any replacement, so braces inside an inserted value are
    // not expanded in turn: a clipboard holding "{email}" is inserted literally.
    const auto matches = pattern->allMatches(copy.string());
    // Last to first, so earlier ranges stay where they are.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        auto group = it->group(1);
        if (!group) continue;
        const std::string name = copy.utf8(*group);
        // The formatting at the opening brace is copied before the edit and applies to the whole
        // replacement.
        TextAttributes attributes = copy.attributesAt(it->range().location);
        if (auto value = placeholderValue(name, context, clipboard)) {
            copy.replace(it->range(), AttributedText::fromUTF8(*value, attributes));
        } else {
            attributes.backgroundColor = placeholderHighlightColor();
            attributes.templatePlaceholder = name;
            // Rewriting the same text gives the whole field one uniform set of attributes, even
            // where its formatting changed midway.
            copy.replace(it->range(), AttributedText::fromUTF8("{" + name + "}", attributes));
        }
    }
    return copy;
}

}  // namespace nalvo::editor::MailTemplateRenderer
