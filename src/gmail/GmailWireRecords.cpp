/*
 * Turns the JSON text of a Gmail answer into a typed record or throws DecodingError.
 * decodeWireRecord parses the whole body first, then calls the read overload for the record type.
 * Record readers check for an object and pull fields through requiredField or optionalField, which
 * call read again for the field's type, so the overloads descend through nested records and lists
 * until they reach text, integers and flags. A Path passed alongside links back to the enclosing
 * levels and supplies the location for error messages.
 */
#include "gmail/GmailWireRecords.h"

#include "gmail/DecodingError.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace nalvo::gmail {

namespace {

using nlohmann::json;

// Where in the answer a value sits; rendered only when decoding fails.
struct Path {
    // Raw link to the enclosing level, null just for the root. The parents live in the stack
    // frames of the calling readers, so a Path must not be kept after the read call it was made
    // for.
    const Path* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;

    // Recursion runs up to the root and adds each step on the way back. For messages, then index
    // 2, then id it gives "messages", "messages[2]" and "messages[2].id"; the first key gets no
    // leading dot because the root renders as empty text.
    std::string render() const {
        if (!parent)
            return {};
        std::string text = parent->render();
        if (isIndex)
            return text + "[" + std::to_string(index) + "]";
        return text.empty() ? std::string(key) : text + "." + std::string(key);
    }
    std::string text() const {
        std::string rendered = render();
        return rendered.empty() ? "top level" : rendered;
    }
    Path child(std::string_view name) const { return Path{this, name, 0, false}; }
    Path element(std::size_t i) const { return Path{this, {}, i, true}; }
};

std::string kindName(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    case json::value_t::string: return "text";
    case json::value_t::boolean: return "flag";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    default: return "other";
    }
}

// Reports kinds and position but not the value, so mail content stays out of the error text.
[[noreturn]] void typeMismatch(const Path& path, std::string_view expected, const json& found) {
    throw DecodingError("type mismatch at " + path.text() + ": expected " + std::string(expected) + ", found " +
                        kindName(found));
}

// No conversion is made: a bare 42 where text is expected fails instead of becoming "42".
void read(const json& value, const Path& path, std::string& out) {
    if (!value.is_string())
        typeMismatch(path, "text", value);
    out = value.get_ref<const std::string&>();
}

void read(const json& value, const Path& path, std::int64_t& out) {
    // is_number_integer is also true for unsigned values, hence the second test. The parser stores
    // non-negative integers as unsigned, so for a parsed answer this branch takes the negative
    // ones.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return;
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // The upper half of the unsigned range would turn negative in the cast:
        // 9223372036854775807 passes, 9223372036854775808 throws.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(number);
            return;
        }
        throw DecodingError("number out of range at " + path.text());
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction ("3.0") still counts; 3.5 does not.
        const double number = value.get<double>();
        // The bounds lie just inside the 64-bit range, about 9.223e18, since casting a double
        // beyond it is undefined. 1e3 is read as 1000. An integer literal too long for 64 bits is
        // parsed as a double too, so 20000000000000000000 ends in the error below.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18) {
            out = static_cast<std::int64_t>(number);
            return;
        }
        throw DecodingError("not a whole number at " + path.text());
    }
    typeMismatch(path, "integer", value);
}

void read(const json& value, const Path& path, bool& out) {
    if (!value.is_boolean())
        typeMismatch(path, "flag", value);
    out = value.get<bool>();
}

template <class T>
void read(const json& value, const Path& path, std::vector<T>& out);

void read(const json& value, const Path& path, GmailMessageRef& out);
void read(const json& value, const Path& path, GmailMessagePart& out);
void read(const json& value, const Path& path, GmailMessageDTO& out);

// Hands back the same reference, so it lasts as long as value. The check matters most for records
// with no required key: find on an array just returns end(), so without it [] would pass as a
// GmailLabelColor with no colours.
const json& object(const json& value, const Path& path) {
    if (!value.is_object())
        typeMismatch(path, "object", value);
    return value;
}

template <class T>
T requiredField(const json& object, const Path& path, std::string_view key) {
    const Path here = path.child(key);
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodingError("key not found at " + here.text());
    if (found->is_null())
        throw DecodingError("null value at " + here.text());
    T out{};
    // T selects the overload. Readers declared further down are found as well, because Path
    // belongs to this unnamed namespace and argument-dependent lookup searches it when the
    // template is instantiated.
    read(*found, here, out);
    return out;
}

// Only absence is forgiven; an error inside a present value goes up and fails the whole answer.
// For size, null gives nullopt while "12" throws. A present empty list gives an engaged optional
// holding no elements, not nullopt.
template <class T>
std::optional<T> optionalField(const json& object, const Path& path, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    T out{};
    read(*found, path.child(key), out);
    return out;
}

// Keeps the order of the JSON array. A null element throws even when the list itself is optional:
// labelIds of ["INBOX", null] fails with "null value at labelIds[1]".
template <class T>
void read(const json& value, const Path& path, std::vector<T>& out) {
    if (!value.is_array())
        typeMismatch(path, "list", value);
    out.clear();
    out.reserve(value.size());
    std::size_t index = 0;
    for (const auto& element : value) {
        const Path here = path.element(index++);
        if (element.is_null())
            throw DecodingError("null value at " + here.text());
        T item{};
        read(element, here, item);
        out.push_back(std::move(item));
    }
}

void read(const json& value, const Path& path, GmailProfile& out) {
    const json& o = object(value, path);
    out.emailAddress = requiredField<std::string>(o, path, "emailAddress");
    out.messagesTotal = requiredField<std::int64_t>(o, path, "messagesTotal");
    out.threadsTotal = requiredField<std::int64_t>(o, path, "threadsTotal");
    out.historyId = requiredField<std::string>(o, path, "historyId");
}

void read(const json& value, const Path& path, GmailMessageRef& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.threadId = requiredField<std::string>(o, path, "threadId");
}

void read(const json& value, const Path& path, GmailMessageListResponse& out) {
    const json& o = object(value, path);
    out.messages = optionalField<std::vector<GmailMessageRef>>(o, path, "messages");
    out.nextPageToken = optionalField<std::string>(o, path, "nextPageToken");
}

void read(const json& value, const Path& path, GmailHistoryMessage& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.threadId = requiredField<std::string>(o, path, "threadId");
    out.labelIds = optionalField<std::vector<std::string>>(o, path, "labelIds");
}

// The message sits one level down, under its own key, so a fault is located like
// "history[0].messagesAdded[1].message.id".
void read(const json& value, const Path& path, GmailHistoryRecord::MessageChange& out) {
    const json& o = object(value, path);
    out.message = requiredField<GmailHistoryMessage>(o, path, "message");
}

// All four lists use the same entry reader, which takes just "message"; keys standing beside it in
// an entry are dropped.
void read(const json& value, const Path& path, GmailHistoryRecord& out) {
    using Changes = std::vector<GmailHistoryRecord::MessageChange>;
    const json& o = object(value, path);
    out.messagesAdded = optionalField<Changes>(o, path, "messagesAdded");
    out.messagesDeleted = optionalField<Changes>(o, path, "messagesDeleted");
    out.labelsAdded = optionalField<Changes>(o, path, "labelsAdded");
    out.labelsRemoved = optionalField<Changes>(o, path, "labelsRemoved");
}

void read(const json& value, const Path& path, GmailHistoryListResponse& out) {
    const json& o = object(value, path);
    out.history = optionalField<std::vector<GmailHistoryRecord>>(o, path, "history");
    out.nextPageToken = optionalField<std::string>(o, path, "nextPageToken");
    // Required even when there is no history to report, so an answer without changes still has to
    // carry it.
    out.historyId = requiredField<std::string>(o, path, "historyId");
}

void read(const json& value, const Path& path, GmailLabelDTO::GmailLabelColor& out) {
    const json& o = object(value, path);
    out.backgroundColor = optionalField<std::string>(o, path, "backgroundColor");
    out.textColor = optionalField<std::string>(o, path, "textColor");
}

void read(const json& value, const Path& path, GmailLabelDTO& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.name = requiredField<std::string>(o, path, "name");
    out.type = requiredField<std::string>(o, path, "type");
    out.color = optionalField<GmailLabelDTO::GmailLabelColor>(o, path, "color");
    out.labelListVisibility = optionalField<std::string>(o, path, "labelListVisibility");
    out.messageListVisibility = optionalField<std::string>(o, path, "messageListVisibility");
}

// The list may be empty but not absent, and one label without an id, name or type fails the whole
// list.
void read(const json& value, const Path& path, GmailLabelsListResponse& out) {
    const json& o = object(value, path);
    out.labels = requiredField<std::vector<GmailLabelDTO>>(o, path, "labels");
}

// The counts are independent; one that is missing stays nullopt, which callers can tell from a
// real 0.
void read(const json& value, const Path& path, GmailLabelCountsDTO& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.messagesTotal = optionalField<std::int64_t>(o, path, "messagesTotal");
    out.messagesUnread = optionalField<std::int64_t>(o, path, "messagesUnread");
    out.threadsTotal = optionalField<std::int64_t>(o, path, "threadsTotal");
    out.threadsUnread = optionalField<std::int64_t>(o, path, "threadsUnread");
}

void read(const json& value, const Path& path, GmailHeader& out) {
    const json& o = object(value, path);
    out.name = requiredField<std::string>(o, path, "name");
    out.value = requiredField<std::string>(o, path, "value");
}

void read(const json& value, const Path& path, GmailMessageBodyData& out) {
    const json& o = object(value, path);
    out.data = optionalField<std::string>(o, path, "data");
    out.size = optionalField<std::int64_t>(o, path, "size");
    out.attachmentId = optionalField<std::string>(o, path, "attachmentId");
}

// Recursive: "parts" goes through the list reader back to here for each child, and a branch ends
// where "parts" is missing, null or empty.
void read(const json& value, const Path& path, GmailMessagePart& out) {
    const json& o = object(value, path);
    out.mimeType = optionalField<std::string>(o, path, "mimeType");
    out.body = optionalField<GmailMessageBodyData>(o, path, "body");
    out.parts = optionalField<std::vector<GmailMessagePart>>(o, path, "parts");
    out.headers = optionalField<std::vector<GmailHeader>>(o, path, "headers");
}

// Only the two ids are needed. raw and payload are not checked against each other, so a message
// may decode with either, both or neither.
void read(const json& value, const Path& path, GmailMessageDTO& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.threadId = requiredField<std::string>(o, path, "threadId");
    out.labelIds = optionalField<std::vector<std::string>>(o, path, "labelIds");
    out.snippet = optionalField<std::string>(o, path, "snippet");
    out.internalDate = optionalField<std::string>(o, path, "internalDate");
    out.raw = optionalField<std::string>(o, path, "raw");
    out.payload = optionalField<GmailMessagePart>(o, path, "payload");
}

// {} decodes here without an error, so having a record does not mean having data.
void read(const json& value, const Path& path, GmailAttachmentResponse& out) {
    const json& o = object(value, path);
    out.data = optionalField<std::string>(o, path, "data");
    out.size = optionalField<std::int64_t>(o, path, "size");
}

void read(const json& value, const Path& path, GmailThreadDTO& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.messages = optionalField<std::vector<GmailMessageDTO>>(o, path, "messages");
}

void read(const json& value, const Path& path, GmailSendResponse& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.threadId = requiredField<std::string>(o, path, "threadId");
}

void read(const json& value, const Path& path, GmailSendAsDTO& out) {
    const json& o = object(value, path);
    out.sendAsEmail = requiredField<std::string>(o, path, "sendAsEmail");
    out.displayName = optionalField<std::string>(o, path, "displayName");
    out.signature = optionalField<std::string>(o, path, "signature");
    out.isPrimary = optionalField<bool>(o, path, "isPrimary");
}

void read(const json& value, const Path& path, GmailSendAsListResponse& out) {
    const json& o = object(value, path);
    out.sendAs = requiredField<std::vector<GmailSendAsDTO>>(o, path, "sendAs");
}

void read(const json& value, const Path& path, GmailDraftDTO& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.message = requiredField<GmailMessageRef>(o, path, "message");
}

void read(const json& value, const Path& path, GmailDraftListResponse& out) {
    const json& o = object(value, path);
    out.drafts = optionalField<std::vector<GmailDraftDTO>>(o, path, "drafts");
    out.nextPageToken = optionalField<std::string>(o, path, "nextPageToken");
}

void read(const json& value, const Path& path, GmailDraftMessageDTO& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.threadId = requiredField<std::string>(o, path, "threadId");
}

void read(const json& value, const Path& path, GmailDraftWriteResponse& out) {
    const json& o = object(value, path);
    out.id = requiredField<std::string>(o, path, "id");
    out.message = requiredField<GmailDraftMessageDTO>(o, path, "message");
}

// raw is required here, unlike in GmailMessageDTO, so an answer without it is an error.
void read(const json& value, const Path& path, RawResponse& out) {
    const json& o = object(value, path);
    out.raw = requiredField<std::string>(o, path, "raw");
}

}  // namespace

template <class Record>
Record decodeWireRecord(std::string_view body) {
    json document;
    try {
        // The whole body must be one JSON value: an empty body or text after the value is a parse
        // error.
        document = json::parse(body.begin(), body.end());
    } catch (const json::parse_error& error) {
        // Only the position: the library's own text quotes the bytes it read.
        throw DecodingError("the answer is not valid JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const json::exception& error) {
        // Reached for failures other than syntax, such as 1e400, which overflows a double and is
        // reported without a byte position. The numeric id is used because the library's text
        // would quote the number.
        throw DecodingError("the answer is not valid JSON (error " + std::to_string(error.id) + ")");
    }
    Record record{};
    read(document, Path{}, record);
    return record;
}

// The template body is visible only in this source file, so other sources can link just against
// the types instantiated here. A new answer record needs its reader above and a line in this list;
// records used only inside others, such as GmailHeader, need the reader alone.
template GmailProfile decodeWireRecord<GmailProfile>(std::string_view);
template GmailMessageRef decodeWireRecord<GmailMessageRef>(std::string_view);
template GmailMessageListResponse decodeWireRecord<GmailMessageListResponse>(std::string_view);
template GmailHistoryListResponse decodeWireRecord<GmailHistoryListResponse>(std::string_view);
template GmailLabelDTO decodeWireRecord<GmailLabelDTO>(std::string_view);
template GmailLabelsListResponse decodeWireRecord<GmailLabelsListResponse>(std::string_view);
template GmailLabelCountsDTO decodeWireRecord<GmailLabelCountsDTO>(std::string_view);
template GmailMessageDTO decodeWireRecord<GmailMessageDTO>(std::string_view);
template GmailAttachmentResponse decodeWireRecord<GmailAttachmentResponse>(std::string_view);
template GmailThreadDTO decodeWireRecord<GmailThreadDTO>(std::string_view);
template GmailSendResponse decodeWireRecord<GmailSendResponse>(std::string_view);
template GmailSendAsListResponse decodeWireRecord<GmailSendAsListResponse>(std::string_view);
template GmailDraftListResponse decodeWireRecord<GmailDraftListResponse>(std::string_view);
template GmailDraftWriteResponse decodeWireRecord<GmailDraftWriteResponse>(std::string_view);
template RawResponse decodeWireRecord<RawResponse>(std::string_view);

}  // namespace nalvo::gmail
