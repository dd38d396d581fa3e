#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Instant.h"
#include "gmail/GmailWireRecords.h"
#include "model/ParsedAttachmentInfo.h"

// What the client makes of Gmail's message answers: the header summary the sync
// stores, the compose context of a reply or forward, and the decoded body of a
// message. The mappings are pure and never fail; missing headers give empty text or
// none, unreadable dates fall back as documented per field.
namespace nalvo::gmail {

// The header summary of one message; the sync turns it into a MailMessage.
struct GmailMessageMetadata {
    std::string gmailMessageId;
    std::string gmailThreadId;
    std::string subject;  // decoded, "(No subject)" when the header is absent or empty
    std::optional<std::string> senderName;
    std::string senderEmail;
    std::string snippet;  // HTML character references decoded
    Instant date;         // Date header, else the internal date, else the time of mapping
    std::optional<Instant> internalDate;
    std::vector<std::string> labelIds;
    bool isUnread = false;
    bool isStarred = false;
    bool hasAttachments = false;  // listedAttachments found one
    // The answer listed the message's parts, so `hasAttachments` says something: a
    // metadata answer carries the headers alone, and then it says nothing.
    bool listsParts = false;
    // It does not list them, and the top part's type could hold an attachment (anything
    // but a plain or HTML text or a choice between the two): only the parts can tell.
    bool attachmentsUntold = false;
    std::optional<std::string> recipientsRaw;  // decoded To and Cc joined by ", "

    // `mappingTime` is the date of a message with neither a readable Date header
    // nor an internal date.
    static GmailMessageMetadata fromMessage(const GmailMessageDTO& message, Instant mappingTime = Instant::now());
};

// The decoded body of one message as the full-message fetch builds it.
struct GmailMessageBodyDTO {
    std::optional<std::string> bodyText;
    std::optional<std::string> bodyHTML;
    std::optional<std::string> bodyHTMLResolved;  // always none here; the reading pane fills it
    std::optional<std::string> toRaw;
    std::optional<std::string> ccRaw;
    std::optional<std::string> bccRaw;
    std::optional<std::string> inReplyTo;
    std::optional<std::string> references;
    std::vector<model::ParsedAttachmentInfo> attachments;  // inline ones included
};

struct GmailFullMessageDTO {
    GmailMessageBodyDTO body;
    std::optional<GmailMessagePart> payload;  // as received

    static GmailFullMessageDTO fromMessage(const GmailMessageDTO& message);
};

// What a reply, forward, invitation answer or message link needs of one message.
struct GmailComposeContext {
    std::string threadId;
    std::string gmailMessageId;
    std::string subject;  // decoded, "(No subject)" when empty after decoding
    std::string fromRaw;  // decoded From header, "" when absent
    std::string fromEmail;
    std::string toRaw;
    std::string ccRaw;
    std::string replyToRaw;
    std::optional<std::string> messageID;
    std::optional<std::string> references;
    std::optional<Instant> date;  // Date header, else the internal date; no further fallback
    std::optional<std::string> bodyText;  // only when the body was asked for

    // `includeBody` must match the form the message was fetched in ("full" when set,
    // "metadata" otherwise).
    static GmailComposeContext fromMessage(const GmailMessageDTO& message, bool includeBody);

    friend bool operator==(const GmailComposeContext&, const GmailComposeContext&) = default;
};

// The summaries of a thread's messages in the order of the answer.
std::vector<GmailMessageMetadata> threadMessageMetadata(const GmailThreadDTO& thread,
                                                        Instant mappingTime = Instant::now());

// The headers of the message's top part; empty without payload or headers.
std::span<const GmailHeader> messageHeaders(const GmailMessageDTO& message);
// First header of that name (any letter case), value as sent.
std::optional<std::string> rawHeaderValue(std::string_view name, std::span<const GmailHeader> headers);
// The first such header decoded (encoded words, then the Latin-1 repair); "" when absent.
std::string headerText(std::string_view name, std::span<const GmailHeader> headers);
// As headerText, but none when the value as sent is absent or empty.
std::optional<std::string> optionalHeaderText(std::string_view name, std::span<const GmailHeader> headers);
// headerText over the message's top-part headers.
std::string headerValue(const GmailMessageDTO& message, std::string_view name);

// Milliseconds since 1970 as decimal text; the whole text must be the number.
std::optional<Instant> parseInternalDate(const std::optional<std::string>& text);

}  // namespace nalvo::gmail
