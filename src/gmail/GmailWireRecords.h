#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records Gmail answers in. Fields are named exactly as Gmail's JSON keys.
// Decoding is strict: a required key that is missing, null or of another JSON kind
// fails the whole answer with DecodingError (also inside nested records and list
// elements); an optional key is nullopt when missing or null and fails when of
// another kind; keys a record does not list are ignored. History ids and internal
// dates stay text; counts and sizes are 64-bit integers; byte payloads stay
// base64url text.
namespace nalvo::gmail {

struct GmailProfile {
    static constexpr std::string_view recordName = "GmailProfile";
    std::string emailAddress;
    std::int64_t messagesTotal = 0;
    std::int64_t threadsTotal = 0;
    std::string historyId;
    bool operator==(const GmailProfile&) const = default;
};

struct GmailMessageRef {
    static constexpr std::string_view recordName = "GmailMessageRef";
    std::string id;
    std::string threadId;
    bool operator==(const GmailMessageRef&) const = default;
};

struct GmailMessageListResponse {
    static constexpr std::string_view recordName = "GmailMessageListResponse";
    std::optional<std::vector<GmailMessageRef>> messages;
    std::optional<std::string> nextPageToken;
};

struct GmailHistoryMessage {
    std::string id;
    std::string threadId;
    std::optional<std::vector<std::string>> labelIds;
};

struct GmailHistoryRecord {
    struct MessageChange {
        GmailHistoryMessage message;
    };
    std::optional<std::vector<MessageChange>> messagesAdded;
    std::optional<std::vector<MessageChange>> messagesDeleted;
    std::optional<std::vector<MessageChange>> labelsAdded;
    std::optional<std::vector<MessageChange>> labelsRemoved;
};

struct GmailHistoryListResponse {
    static constexpr std::string_view recordName = "GmailHistoryListResponse";
    std::optional<std::vector<GmailHistoryRecord>> history;
    std::optional<std::string> nextPageToken;
    std::string historyId;
};

struct GmailLabelDTO {
    static constexpr std::string_view recordName = "GmailLabelDTO";
    struct GmailLabelColor {
        std::optional<std::string> backgroundColor;
        std::optional<std::string> textColor;
        bool operator==(const GmailLabelColor&) const = default;
    };
    std::string id;
    std::string name;
    std::string type;
    std::optional<GmailLabelColor> color;
    std::optional<std::string> labelListVisibility;
    std::optional<std::string> messageListVisibility;
    bool operator==(const GmailLabelDTO&) const = default;
};

struct GmailLabelsListResponse {
    static constexpr std::string_view recordName = "GmailLabelsListResponse";
    std::vector<GmailLabelDTO> labels;
};

struct GmailLabelCountsDTO {
    static constexpr std::string_view recordName = "GmailLabelCountsDTO";
    std::string id;
    std::optional<std::int64_t> messagesTotal;
    std::optional<std::int64_t> messagesUnread;
    std::optional<std::int64_t> threadsTotal;
    std::optional<std::int64_t> threadsUnread;
    bool operator==(const GmailLabelCountsDTO&) const = default;
};

struct GmailHeader {
    std::string name;
    std::string value;
};

struct GmailMessageBodyData {
    std::optional<std::string> data;  // base64url
    std::optional<std::int64_t> size;
    std::optional<std::string> attachmentId;
};

// One MIME part; `parts` holds the children of a multipart part in message order.
struct GmailMessagePart {
    std::optional<std::string> mimeType;
    std::optional<GmailMessageBodyData> body;
    std::optional<std::vector<GmailMessagePart>> parts;
    std::optional<std::vector<GmailHeader>> headers;
};

struct GmailMessageDTO {
    static constexpr std::string_view recordName = "GmailMessageDTO";
    std::string id;
    std::string threadId;
    std::optional<std::vector<std::string>> labelIds;
    std::optional<std::string> snippet;
    std::optional<std::string> internalDate;  // milliseconds since 1970 as decimal text
    std::optional<std::string> raw;           // base64url
    std::optional<GmailMessagePart> payload;
};

struct GmailAttachmentResponse {
    static constexpr std::string_view recordName = "GmailAttachmentResponse";
    std::optional<std::string> data;  // base64url
    std::optional<std::int64_t> size;
};

struct GmailThreadDTO {
    static constexpr std::string_view recordName = "GmailThreadDTO";
    std::string id;
    std::optional<std::vector<GmailMessageDTO>> messages;
};

struct GmailSendResponse {
    static constexpr std::string_view recordName = "GmailSendResponse";
    std::string id;
    std::string threadId;
};

struct GmailSendAsDTO {
    std::string sendAsEmail;
    std::optional<std::string> displayName;
    std::optional<std::string> signature;
    std::optional<bool> isPrimary;
    bool operator==(const GmailSendAsDTO&) const = default;
};

struct GmailSendAsListResponse {
    static constexpr std::string_view recordName = "GmailSendAsListResponse";
    std::vector<GmailSendAsDTO> sendAs;
};

struct GmailDraftDTO {
    std::string id;
    GmailMessageRef message;
};

struct GmailDraftListResponse {
    static constexpr std::string_view recordName = "GmailDraftListResponse";
    std::optional<std::vector<GmailDraftDTO>> drafts;
    std::optional<std::string> nextPageToken;
};

// Same fields as GmailMessageRef, kept as its own record.
struct GmailDraftMessageDTO {
    std::string id;
    std::string threadId;
};

struct GmailDraftWriteResponse {
    static constexpr std::string_view recordName = "GmailDraftWriteResponse";
    std::string id;
    GmailDraftMessageDTO message;
};

// The answer of the raw-message fetch.
struct RawResponse {
    static constexpr std::string_view recordName = "RawResponse";
    std::string raw;
};

// Decodes an answer body (JSON text) as Record, one of the answer records above
// that has a recordName. Throws DecodingError; never returns a partial record.
template <class Record>
Record decodeWireRecord(std::string_view body);

}  // namespace nalvo::gmail
