#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gmail/GmailWireRecords.h"
#include "model/ParsedAttachmentInfo.h"

// Turns the MIME part tree of a message fetched in Gmail's "full" form into its
// plain-text body, its HTML body and the descriptions of its attachments. Pure
// functions: no state, no I/O, nothing thrown; absent results are nullopt.
namespace nalvo::gmail {

// Parts nested deeper than this below the top part are not visited, so a hostile
// message cannot exhaust the stack of the recursive walks.
inline constexpr int kMaxPartDepth = 32;

// Base64url part data as text. None only when the data is no base64url. The bytes
// are read in `declaredCharset` (the part's charset parameter) when ICU knows it and
// it is neither UTF-8 nor US-ASCII; otherwise, or when they are not valid in it, as
// UTF-8, and failing that as ISO-8859-1, so a text part is never dropped.
std::optional<std::string> decodeGmailBodyData(std::string_view data,
                                               std::optional<std::string_view> declaredCharset = std::nullopt);

// Depth-first, document order: the first "text/plain" and the first "text/html"
// part that decode fill `plain` and `html` (results already set are kept).
// Attachment parts are not descended into. Start with both results absent.
void collectMessageBodies(const GmailMessagePart* part, std::optional<std::string>& plain,
                          std::optional<std::string>& html);
void collectMessageBodies(const std::optional<GmailMessagePart>& part, std::optional<std::string>& plain,
                          std::optional<std::string>& html);

// Appends every attachment of the tree in document order: parts with a Gmail
// attachment id, and parts carrying their own bytes that are marked by a
// Content-Disposition or Content-ID.
void collectAttachments(const GmailMessagePart* part, std::vector<model::ParsedAttachmentInfo>& attachments);
void collectAttachments(const std::optional<GmailMessagePart>& part,
                        std::vector<model::ParsedAttachmentInfo>& attachments);

// collectAttachments without the inline parts that have a Content-ID (embedded
// images): what the user sees as the message's attachments.
std::vector<model::ParsedAttachmentInfo> listedAttachments(const std::optional<GmailMessagePart>& payload);

model::ParsedAttachmentInfo partAttachmentInfo(const GmailMessagePart& part, std::string_view attachmentId);
std::optional<model::ParsedAttachmentInfo> embeddedAttachmentInfo(const GmailMessagePart& part);

// First header of that name (any letter case), trimmed; none when absent or empty.
std::optional<std::string> partHeaderValue(std::string_view name, std::span<const GmailHeader> headers);
// A plain `name=value` parameter of a header value (RFC 2231 forms are not read).
std::optional<std::string> headerParameter(std::string_view name, const std::optional<std::string>& headerValue);
std::string unquoteParameterValue(std::string_view value);
// A file-name parameter ("filename", "name") as mail programs send it: the RFC 2231
// form (`name*=charset'lang'%XX..`, also split as `name*0*=`, `name*1=` ...) wins over
// the plain one, a plain value may be an encoded word, and a ";" inside quotes does
// not end a value. None when absent or empty.
std::optional<std::string> fileNameParameter(std::string_view name, const std::optional<std::string>& headerValue);
// True unless the disposition's first piece contains "inline"; true when absent.
bool isAttachmentDisposition(const std::optional<std::string>& value);
// "attachment." and the MIME subtype ("attachment.png"), or "attachment.bin"; a
// forwarded message ("message/rfc822") is "Forwarded message.eml".
std::string defaultAttachmentName(std::string_view mimeType);
// "<Image001@X>" -> "image001@x": how inline images are matched by content id.
std::string normalizeContentID(std::string_view contentId);

}  // namespace nalvo::gmail
