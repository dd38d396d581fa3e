#pragma once

#include "base/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::render {

// One message as it is printed.
struct PrintableMessage {
    struct Attachment {
        std::string name;
        std::int64_t size = 0;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };

    std::string subject;
    std::string from;
    std::optional<std::string> to;
    std::optional<std::string> cc;
    Instant date;
    std::optional<std::string> bodyHTML;
    std::optional<std::string> bodyText;
    std::vector<Attachment> attachments;
};

// How the Date row is written: ICU's full date and short time in a locale and zone.
// Empty locale or zone: the user's own.
struct PrintDateStyle {
    std::string locale;
    std::string timeZone;
};
std::string formatPrintDate(Instant date, const PrintDateStyle& style = {});

// Removes the doctype, html, head, body, meta and single-line title tags of message
// HTML; style and script elements stay.
std::string stripDocumentTags(std::string_view html);

std::string printMessageBlock(const PrintableMessage& message, bool allowsInsecureContent,
                              const PrintDateStyle& dateStyle = {});

// The print document of all messages: head with title and style sheet, the subject
// heading, then one block per message joined by line feeds.
std::string makePrintHTML(const std::vector<PrintableMessage>& messages, bool allowsInsecureContent,
                          const PrintDateStyle& dateStyle = {});

}  // namespace nalvo::render
