/*
 * Maps Gmail message records to the program's own: list metadata, the context for composing a
 * reply, and the full message. Headers are looked up raw by rawHeaderValue and then decoded by
 * headerText or optionalHeaderText, which differ in giving "" or none for an absent header. Bodies
 * and attachments come from the walks over the payload's part tree. Dates are taken from the Date
 * header first and Gmail's internal date second.
 */
#include "gmail/MessageMetadata.h"

#include <charconv>

#include "base/ASCIIText.h"
#include "gmail/HeaderWords.h"
#include "gmail/MIMEPayloadDecoder.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"
#include "model/HTMLEntities.h"

namespace nalvo::gmail {

namespace {

constexpr std::string_view kNoSubject = "(No subject)";

bool containsLabel(const std::vector<std::string>& labels, std::string_view label) {
    for (const auto& candidate : labels) {
        if (candidate == label) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The span points into the message, which must outlive it. A message without payload or headers
// gives an empty span, so the lookups below need no check of their own.
std::span<const GmailHeader> messageHeaders(const GmailMessageDTO& message) {
    if (!message.payload || !message.payload->headers) {
        return {};
    }
    return *message.payload->headers;
}

// Returns the first match untouched, neither trimmed nor decoded, and keeps an empty value apart
// from an absent header, unlike partHeaderValue.
std::optional<std::string> rawHeaderValue(std::string_view name, std::span<const GmailHeader> headers) {
    for (const auto& header : headers) {
        if (model::equalsIgnoringCase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

std::string headerText(std::string_view name, std::span<const GmailHeader> headers) {
    return decodeHeaderText(rawHeaderValue(name, headers).value_or(""));
}

std::optional<std::string> optionalHeaderText(std::string_view name, std::span<const GmailHeader> headers) {
    auto value = rawHeaderValue(name, headers);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return decodeHeaderText(*value);
}

std::string headerValue(const GmailMessageDTO& message, std::string_view name) {
    return headerText(name, messageHeaders(message));
}

std::optional<Instant> parseInternalDate(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::string_view digits = *text;
    // std::from_chars takes no leading "+", so it is removed by hand. The second sign test is
    // needed because "+-5" would otherwise be read as -5.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
            return std::nullopt;
        }
    }
    double milliseconds = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, milliseconds);
    // The number must fill the whole text, so "12ms" gives none, as does a number too large for a
    // double.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    // The text counts milliseconds: "1700000000000" becomes 1700000000 seconds.
    return Instant::fromUnixSeconds(milliseconds / 1000.0);
}

GmailMessageMetadata GmailMessageMetadata::fromMessage(const GmailMessageDTO& message, Instant mappingTime) {
    const auto headers = messageHeaders(message);
    GmailMessageMetadata metadata;
    metadata.gmailMessageId = message.id;
    metadata.gmailThreadId = message.threadId;

    const model::MailAddress sender = model::parseAddress(headerText("From", headers));
    metadata.senderName = sender.name;
    metadata.senderEmail = sender.email;

    // The emptiness test is made on the value as sent, before decoding.
    auto subject = rawHeaderValue("Subject", headers);
    metadata.subject = decodeHeaderText(subject && !subject->empty() ? *subject : kNoSubject);

    metadata.snippet = model::decodeHTMLEntities(message.snippet.value_or(""));
    metadata.internalDate = parseInternalDate(message.internalDate);

    std::optional<Instant> headerDate;
    if (auto dateText = rawHeaderValue("Date", headers)) {
        headerDate = parseRFC2822Date(*dateText);
    }
    // The mapping time is the last resort, so a date is set in any case. internalDate keeps its
    // own absence, which lets a caller tell a real date from this substitute.
    metadata.date = headerDate ? *headerDate : metadata.internalDate.value_or(mappingTime);

    metadata.labelIds = message.labelIds.value_or(std::vector<std::string>{});
    metadata.isUnread = containsLabel(metadata.labelIds, "UNREAD");
    metadata.isStarred = containsLabel(metadata.labelIds, "STARRED");
    metadata.hasAttachments = !listedAttachments(message.payload).empty();
    if (const auto& payload = message.payload) {
        const bool multipart = payload->mimeType && payload->mimeType->starts_with("multipart/");
        // True for a payload with children, or for one with a body that is no container. A
        // multipart/mixed payload without children gives false here and true for attachmentsUntold
        // below, while multipart/alternative gives false for both.
        metadata.listsParts = (payload->parts && !payload->parts->empty()) || (payload->body && !multipart);
        const std::string type = asciiLower(payload->mimeType.value_or(""));
        metadata.attachmentsUntold = !metadata.listsParts && !type.empty() && type != "text/plain" &&
                                     type != "text/html" && type != "multipart/alternative";
    }

    std::string recipients;
    // To comes before Cc, and a header that is absent or empty adds no separator: "Ann" and "Bob"
    // give "Ann, Bob", and Cc alone gives just "Bob".
    for (const std::string_view name : {std::string_view("To"), std::string_view("Cc")}) {
        auto value = rawHeaderValue(name, headers);
        if (!value) {
            continue;
        }
        const std::string decoded = decodeHeaderText(*value);
        if (decoded.empty()) {
            continue;
        }
        if (!recipients.empty()) {
            recipients += ", ";
        }
        recipients += decoded;
    }
    if (!recipients.empty()) {
        metadata.recipientsRaw = std::move(recipients);
    }
    return metadata;
}

// Keeps the thread's order. One mapping time serves the whole thread, so messages without a usable
// date share the same one.
std::vector<GmailMessageMetadata> threadMessageMetadata(const GmailThreadDTO& thread, Instant mappingTime) {
    std::vector<GmailMessageMetadata> result;
    if (thread.messages) {
        result.reserve(thread.messages->size());
        for (const auto& message : *thread.messages) {
            result.push_back(GmailMessageMetadata::fromMessage(message, mappingTime));
        }
    }
    return result;
}

GmailComposeContext GmailComposeContext::fromMessage(const GmailMessageDTO& message, bool includeBody) {
    const auto headers = messageHeaders(message);
    GmailComposeContext context;
    context.threadId = message.threadId;
    context.gmailMessageId = message.id;
    context.fromRaw = headerText("From", headers);
    context.fromEmail = model::parseAddress(context.fromRaw).email;
    context.subject = headerText("Subject", headers);
    // The test is made on the decoded text here, whereas GmailMessageMetadata tests the raw
    // header.
    if (context.subject.empty()) {
        context.subject = kNoSubject;
    }
    context.toRaw = headerText("To", headers);
    context.ccRaw = headerText("Cc", headers);
    context.replyToRaw = headerText("Reply-To", headers);

    std::string messageID = headerText("Message-ID", headers);
    if (!messageID.empty()) {
        context.messageID = std::move(messageID);
    }
    std::string references = headerText("References", headers);
    if (!references.empty()) {
        context.references = std::move(references);
    }

    const std::string dateText = headerText("Date", headers);
    if (!dateText.empty()) {
        context.date = parseRFC2822Date(dateText);
    }
    // Without a usable Date header or internal date the field stays absent; no current time is put
    // in its place.
    if (!context.date) {
        context.date = parseInternalDate(message.internalDate);
    }

    if (includeBody) {
        // The walk needs a place for both bodies, but only the plain text is kept. A message with
        // HTML alone leaves bodyText absent.
        std::optional<std::string> html;
        collectMessageBodies(message.payload, context.bodyText, html);
    }
    return context;
}

GmailFullMessageDTO GmailFullMessageDTO::fromMessage(const GmailMessageDTO& message) {
    const auto headers = messageHeaders(message);
    GmailFullMessageDTO full;
    // The walk keeps results that are already set, so it relies on the new record starting with
    // both bodies absent.
    collectMessageBodies(message.payload, full.body.bodyText, full.body.bodyHTML);
    full.body.toRaw = optionalHeaderText("To", headers);
    full.body.ccRaw = optionalHeaderText("Cc", headers);
    full.body.bccRaw = optionalHeaderText("Bcc", headers);
    full.body.inReplyTo = optionalHeaderText("In-Reply-To", headers);
    full.body.references = optionalHeaderText("References", headers);
    // Takes the unfiltered list, including inline parts with a Content-ID, so it can hold entries
    // even when the metadata's hasAttachments is false.
    collectAttachments(message.payload, full.body.attachments);
    full.payload = message.payload;
    return full;
}

}  // namespace nalvo::gmail
