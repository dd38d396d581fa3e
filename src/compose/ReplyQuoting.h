#pragma once

#include "base/Instant.h"
#include "compose/ComposeDraft.h"

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::model {
class DateDisplay;
}

// Subjects, attribution lines and the Gmail-style quote joined to a reply's bodies
// when it is saved or sent, and taken apart again when a saved draft is reopened.
// Pure text functions.
namespace nalvo::compose {

// Trimmed; "Re: " in front unless it already begins with "re:" in any case.
std::string replySubject(std::string_view subject);
// Trimmed; "Fwd: " in front unless it already begins with "fwd:" or "fw:".
std::string forwardSubject(std::string_view subject);

// "On <medium date, short time>, <name> wrote:", or "<name> wrote:" without a date.
// The date is written in the display's locale and zone (the user's by default).
std::string replyAttribution(std::string_view name, std::optional<Instant> date);
std::string replyAttribution(std::string_view name, std::optional<Instant> date, const model::DateDisplay& display);

struct OutgoingBodies {
    std::string plainText;
    std::string html;
    bool isRich = false;
    friend bool operator==(const OutgoingBodies&, const OutgoingBodies&) = default;
};

// The bodies to send: with a quote, the quoted lines under the plain text and the
// Gmail quote block in the HTML (a message with a quote always has an HTML part).
OutgoingBodies composeOutgoingBodies(std::string_view bodyPlain, std::string_view bodyHTML, bool isRichBody,
                                     const std::optional<QuotedMessage>& quote);

// The content of the body element, or the HTML unchanged when it has none.
std::string htmlBodyContent(std::string_view html);

// Inner HTML of the first `tag` element whose class attribute begins with
// `classPrefix`; a div ends at its first closing tag, other tags at the last one.
std::optional<std::string> innerHTMLOfElement(std::string_view tag, std::string_view classPrefix,
                                              std::string_view html);

struct SplitDraftBodies {
    std::string plainText;
    std::string html;
    QuotedMessage quote;
    friend bool operator==(const SplitDraftBodies&, const SplitDraftBodies&) = default;
};

// A saved reply's bodies without their Gmail quote, and the quote; none when the
// HTML holds no Gmail quote.
std::optional<SplitDraftBodies> splitGmailQuote(std::string_view plainText, std::string_view html);

// HTML from received mail made safe to quote: no script, iframe, object, embed,
// form, base or refreshing meta elements, no event-handler attributes and no
// javascript: or vbscript: URLs. HTML without any of them comes back unchanged.
std::string sanitizeQuotedHTML(std::string_view html);

}  // namespace nalvo::compose
