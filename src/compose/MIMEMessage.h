#pragma once

#include "model/ComposeAttachment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The RFC 822 / MIME text of an outgoing message, the same for saving a Gmail draft
// and sending it. Gmail adds Date and Message-ID. Pure apart from reading the
// attached and inline files and drawing boundary ids.
namespace nalvo::compose {

// An image the HTML refers to by "cid:" that has a stored file.
struct InlineImagePart {
    std::string cid;
    std::string url;  // "file://" URL or a plain path
    std::string mimeType;
    std::string filename;
    friend bool operator==(const InlineImagePart&, const InlineImagePart&) = default;
};

struct OutgoingMessage {
    std::string from;             // "Name <address>" or the bare address
    std::vector<std::string> to;  // one formatted entry per recipient
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;  // as typed
    std::string plainText;
    std::string html;
    bool isRich = false;
    std::vector<model::ComposeAttachment> attachments;
    std::optional<std::string> inReplyTo;
    std::optional<std::string> references;
};

// Gives the inline image parts of an HTML body (the inline image store's).
using InlinePartsLookup = std::function<std::vector<InlineImagePart>(std::string_view html)>;
// Gives a new UUID text for each boundary; random UUIDs unless a test pins them.
using BoundaryIDSource = std::function<std::string()>;

// An attached or inline file could not be read; the message is not built.
class AttachmentReadError : public std::runtime_error {
public:
    AttachmentReadError(std::string filename, std::string path, std::string reason);
    const std::string& filename() const { return filename_; }
    const std::string& path() const { return path_; }

private:
    std::string filename_;
    std::string path_;
};

// Throws AttachmentReadError for the first file that cannot be read, and
// AddressHeaderError.
std::string buildMIMEMessage(const OutgoingMessage& message, const InlinePartsLookup& inlineParts = {},
                             const BoundaryIDSource& ids = {});
std::string buildRelatedMIMEMessage(const OutgoingMessage& message, const std::vector<InlineImagePart>& parts,
                                    const BoundaryIDSource& ids = {});

// One part of a multipart/alternative message whose parts are all carried in
// base64 (an invitation answer: its text and its calendar reply).
struct Base64Part {
    std::string contentType;  // written as given
    std::string bytes;
};
// The headers of `message` (its bodies and attachments are not used) over a
// multipart/alternative body with a fresh "nalvo-" boundary.
std::string buildBase64AlternativeMessage(const OutgoingMessage& message, const std::vector<Base64Part>& parts,
                                          const BoundaryIDSource& ids = {});

// The twelve lines of the plain and HTML alternatives.
std::vector<std::string> mimeTextAlternativeLines(std::string_view boundary, std::string_view plainText,
                                                  std::string_view htmlDocument);
// The lines of every attachment part under the boundary; throws AttachmentReadError.
std::vector<std::string> mimeAttachmentLines(std::string_view boundary,
                                             const std::vector<model::ComposeAttachment>& attachments);
void appendThreadingHeaders(std::vector<std::string>& headerLines, const std::optional<std::string>& inReplyTo,
                            const std::optional<std::string>& references);
// The HTML as a complete document, unless it already is one.
std::string wrapHTMLDocument(std::string_view html);

// Text for a header line: ASCII unchanged, else RFC 2047 "B" words of at most 75
// characters, cut between characters and folded with CR LF and a space. ASCII with a
// word too long to fold within a header line's 998 octets is encoded too.
std::string encodeHeaderWords(std::string_view text);
// An address that a header cannot carry unchanged (a control character, bytes that
// are not UTF-8): the message is not built rather than sent somewhere else.
class AddressHeaderError : public std::runtime_error {
public:
    AddressHeaderError();
};

// One recipient for an address header, with a non-ASCII name as encoded words; the
// name is cleaned of control characters, the address never changed. Throws
// AddressHeaderError.
std::string encodeAddressEntry(std::string_view entry);

// Gmail's 25 MB message limit, which the save and send checks hold a message to.
inline constexpr std::int64_t kGmailMessageSizeLimit = 26'214'400;
// The size those checks compare with the limit: the UTF-8 bytes of both bodies, the
// attachments' sizes and the inline images' bytes, attachments and inline images
// counted the same way (at their own size).
std::int64_t estimatedMessageSize(std::string_view plainText, std::string_view html,
                                  const std::vector<model::ComposeAttachment>& attachments,
                                  std::int64_t inlineImageBytes);
inline bool exceedsGmailSizeLimit(std::int64_t estimatedSize) { return estimatedSize > kGmailMessageSizeLimit; }

// "7bit" for ASCII text, "8bit" when a byte is above 127.
std::string_view textTransferEncoding(std::string_view text);

}  // namespace nalvo::compose
