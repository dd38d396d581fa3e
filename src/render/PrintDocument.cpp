/*
 * Builds the HTML page that is printed for a list of messages. The page function writes the head,
 * the style lines and the subject heading, then adds one block per message made of header rows,
 * body and attachment list. Plain text from a message is escaped on its way in, while an HTML body
 * stays markup and passes through tag stripping and the reference rewriting of the HTML helpers.
 * The functions share no changing state: the style lines are constant and the tag patterns are
 * compiled once and then just read.
 */
#include "render/PrintDocument.h"

#include "model/FileSize.h"
#include "render/HTMLUtilities.h"
#include "render/Regex.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace nalvo::render {

namespace {

// The print document escapes the double quote but not the single quote.
std::string escaped(std::string_view text) {
    return escapeHTML(text, true);
}

// The sibling rule draws the dividing line only above a message that follows another, so a single
// message prints without one. The important marks let the white page and the image width limit win
// over ordinary declarations in a message's own styles.
const char* const printStyleLines[] = {
    "html, body { background: #fff !important; color: #000; }",
    "body { font: 12px -apple-system, \"Helvetica Neue\", sans-serif; margin: 0; }",
    "h1.nalvo-subject { font-size: 18px; font-weight: 600; margin: 0 0 12px; }",
    ".nalvo-message { break-before: auto; }",
    ".nalvo-message + .nalvo-message { border-top: 1px solid #bbb; margin-top: 18px; padding-top: 14px; }",
    "table.nalvo-header { border-collapse: collapse; margin-bottom: 12px; break-inside: avoid; }",
    "table.nalvo-header td { padding: 1px 0; vertical-align: top; font-size: 11px; }",
    "table.nalvo-header td.nalvo-label { color: #555; padding-right: 10px; text-align: right; white-space: nowrap; }",
    ".nalvo-body img { max-width: 100% !important; height: auto; }",
    ".nalvo-body { overflow-wrap: anywhere; }",
    "pre.nalvo-plain { font: 12px -apple-system, \"Helvetica Neue\", sans-serif; white-space: pre-wrap; margin: 0; }",
    ".nalvo-attachments { margin-top: 12px; font-size: 11px; color: #333; break-inside: avoid; }",
    ".nalvo-attachments ul { margin: 4px 0 0; padding-left: 18px; }",
};

// The label goes in unescaped, so it must be fixed text that is valid HTML.
std::string headerRow(std::string_view label, std::string_view value) {
    std::string row = "<tr><td class=\"nalvo-label\">";
    row += label;
    row += ":</td><td>";
    row += escaped(value);
    row += "</td></tr>";
    return row;
}

}  // namespace

std::string formatPrintDate(Instant date, const PrintDateStyle& style) {
    const icu::Locale locale = style.locale.empty() ? icu::Locale::getDefault() : icu::Locale(style.locale.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort, locale));
    // ICU gives null when it cannot build the format; the Date row is then printed with an empty
    // value.
    if (!format) return {};
    if (!style.timeZone.empty()) {
        // The format takes ownership of the zone. ICU answers an unknown name with a zone that
        // behaves as GMT, so a misspelt name shifts the printed time instead of failing.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(style.timeZone)));
    }
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.unixMilliseconds()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string stripDocumentTags(std::string_view html) {
    static const char* const patterns[] = {
        "<!doctype[^>]*>", "</?html[^>]*>", "</?head[^>]*>", "</?body[^>]*>", "<meta[^>]*>", "<title[^>]*>.*?</title>",
    };
    // Compiled on the first call and shared by later ones. A pattern that does not compile stays
    // as an empty entry, and the loop below skips it.
    static const auto compiled = [] {
        std::vector<std::optional<Regex>> list;
        for (const char* pattern : patterns) list.push_back(Regex::compile(pattern, true));
        return list;
    }();
    std::string out(html);
    for (const auto& regex : compiled) {
        if (regex) out = regex->replaceAll(out, [](const Regex::Match&) { return std::string(); });
    }
    return out;
}

std::string printMessageBlock(const PrintableMessage& message, bool allowsInsecureContent,
                              const PrintDateStyle& dateStyle) {
    std::string rows = headerRow("From", message.from);
    if (message.to && !message.to->empty()) rows += headerRow("To", *message.to);
    if (message.cc && !message.cc->empty()) rows += headerRow("Cc", *message.cc);
    rows += headerRow("Date", formatPrintDate(message.date, dateStyle));

    std::string body;
    if (message.bodyHTML && !message.bodyHTML->empty()) {
        // The message's own document tags go first, because the result is placed inside the body
        // of this page.
        body = rewriteRemoteReferences(
            upgradeInsecureReferences(stripDocumentTags(*message.bodyHTML), allowsInsecureContent));
    } else {
        // Reached for a missing and for an empty HTML body alike. With no text either, the block
        // is printed empty.
        body = "<pre class=\"nalvo-plain\">" + escaped(message.bodyText.value_or("")) + "</pre>";
    }

    std::string attachments;
    if (!message.attachments.empty()) {
        attachments = "<div class=\"nalvo-attachments\">Attachments:<ul>";
        for (const auto& attachment : message.attachments) {
            attachments += "<li>" + escaped(attachment.name) + " (" + model::formatFileSize(attachment.size) + ")</li>";
        }
        attachments += "</ul></div>";
    }

    std::string block = "<div class=\"nalvo-message\">\n";
    block += "<table class=\"nalvo-header\">" + rows + "</table>\n";
    block += "<div class=\"nalvo-body\">" + body + "</div>\n";
    block += attachments + "\n";
    block += "</div>";
    return block;
}

std::string makePrintHTML(const std::vector<PrintableMessage>& messages, bool allowsInsecureContent,
                          const PrintDateStyle& dateStyle) {
    // The first message's subject serves as title and heading for the whole printout; the subjects
    // of later messages are not printed. An empty list still gives a complete page.
    const std::string subject = messages.empty() ? std::string() : messages.front().subject;
    std::string out;
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"color-scheme\" content=\"light\">\n";
    out += "<title>" + escaped(subject) + "</title>\n";
    out += "<style>\n";
    for (const char* line : printStyleLines) {
        out += line;
        out += '\n';
    }
    out += "</style>\n</head>\n<body>\n";
    out += "<h1 class=\"nalvo-subject\">" + (subject.empty() ? std::string("(No subject)") : escaped(subject)) +
           "</h1>\n";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += '\n';
        out += printMessageBlock(messages[i], allowsInsecureContent, dateStyle);
    }
    out += "\n</body>\n</html>";
    return out;
}

}  // namespace nalvo::render
