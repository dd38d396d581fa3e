/*
 * Converts accounts to and from JSON, singly or as a list. Reading goes through small typed
 * readers that check a value's kind before taking it and throw DecodeFailure on a mismatch;
 * mailAccountFromJSON turns that into an empty result, so callers see no exception for bad data.
 * Writing mirrors reading key by key: a field added to one side has to be added to the other, or
 * it is lost on a round trip.
 */
#include "model/MailAccountJSON.h"

#include <limits>

namespace nalvo::model {

namespace {

using nlohmann::json;

// Thrown inside the decoder only; turned into "no account" at the boundary.
struct DecodeFailure {};

// Treats an explicit null like a missing key, which is what lets optional fields accept both. The
// pointer refers into `object` and is valid only while that object lives unchanged.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value) {
        throw DecodeFailure{};
    }
    return *value;
}

std::string text(const json& value) {
    if (!value.is_string()) {
        throw DecodeFailure{};
    }
    return value.get<std::string>();
}

// Whole and fractional numbers are both accepted; a number that Instant cannot represent fails the
// account as a wrong kind does.
Instant date(const json& value) {
    if (!value.is_number()) {
        throw DecodeFailure{};
    }
    auto instant = Instant::fromReferenceDateSeconds(value.get<double>());
    if (!instant) {
        throw DecodeFailure{};
    }
    return *instant;
}

// The library stores non-negative integers parsed from text as unsigned, and is_number_integer is
// true for those too, so the unsigned case must be checked first. 9223372036854775808 is one above
// the int64 maximum and is refused here instead of wrapping to a negative number. A value written
// as 3.0 is a floating-point number and is refused as well.
std::int64_t integer(const json& value) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodeFailure{};
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) {
        throw DecodeFailure{};
    }
    return value.get<std::int64_t>();
}

bool boolean(const json& value) {
    if (!value.is_boolean()) {
        throw DecodeFailure{};
    }
    return value.get<bool>();
}

double number(const json& value) {
    if (!value.is_number()) {
        throw DecodeFailure{};
    }
    return value.get<double>();
}

// Only a missing or null key gives none. A present value of the wrong kind still throws from
// `read`, so a "sortOrder" of "3" in quotes fails the whole account and does not fall back to 0.
template <typename Read>
auto optional(const json& object, const char* key, Read read) -> std::optional<decltype(read(object))> {
    if (const json* value = member(object, key)) {
        return read(*value);
    }
    return std::nullopt;
}

// Throws DecodeFailure at the first bad field, so a partly filled account never leaves this
// function.
MailAccount decode(const json& object) {
    if (!object.is_object()) {
        throw DecodeFailure{};
    }
    MailAccount account;
    auto id = UUID::parse(text(required(object, "id")));
    if (!id) {
        throw DecodeFailure{};
    }
    account.id = *id;
    account.email = text(required(object, "email"));
    account.displayName = optional(object, "displayName", text);
    account.customName = optional(object, "customName", text);
    account.colorName = text(required(object, "colorName"));
    // Required here although the struct has a default: an object without a provider is rejected,
    // not taken as "gmail".
    account.provider = text(required(object, "provider"));
    account.createdAt = date(required(object, "createdAt"));
    account.lastSyncAt = optional(object, "lastSyncAt", date);
    account.sortOrder = optional(object, "sortOrder", integer).value_or(0);
    account.gmailSignatureHTML = optional(object, "gmailSignatureHTML", text);
    account.localSignatureHTML = optional(object, "localSignatureHTML", text);
    account.signatureFetchedAt = optional(object, "signatureFetchedAt", date);
    account.gmailDisplayName = optional(object, "gmailDisplayName", text);
    account.localSendingName = optional(object, "localSendingName", text);
    account.includeInUnifiedInbox = optional(object, "includeInUnifiedInbox", boolean).value_or(true);
    account.composeFontFamily = optional(object, "composeFontFamily", text);
    account.composeFontSize = optional(object, "composeFontSize", number);
    account.googleContactsEnabled = optional(object, "googleContactsEnabled", boolean).value_or(false);
    account.googleContactsFetchedAt = optional(object, "googleContactsFetchedAt", date);
    account.signatureOnReplies = optional(object, "signatureOnReplies", boolean).value_or(false);
    return account;
}

template <typename T, typename Write>
void putOptional(json& object, const char* key, const std::optional<T>& value, Write write) {
    if (value) {
        object[key] = write(*value);
    }
}

double dateValue(const Instant& instant) { return instant.referenceDateSeconds(); }
const std::string& textValue(const std::string& value) { return value; }
double numberValue(double value) { return value; }

}  // namespace

// Catches DecodeFailure alone; other exceptions, such as running out of memory, pass through to
// the caller.
std::optional<MailAccount> mailAccountFromJSON(const nlohmann::json& object) {
    try {
        return decode(object);
    } catch (const DecodeFailure&) {
        return std::nullopt;
    }
}

nlohmann::json toJSON(const MailAccount& account) {
    json object = json::object();
    object["id"] = account.id.text();
    object["email"] = account.email;
    putOptional(object, "displayName", account.displayName, textValue);
    putOptional(object, "customName", account.customName, textValue);
    object["colorName"] = account.colorName;
    object["provider"] = account.provider;
    object["createdAt"] = dateValue(account.createdAt);
    putOptional(object, "lastSyncAt", account.lastSyncAt, dateValue);
    object["sortOrder"] = account.sortOrder;
    putOptional(object, "gmailSignatureHTML", account.gmailSignatureHTML, textValue);
    putOptional(object, "localSignatureHTML", account.localSignatureHTML, textValue);
    putOptional(object, "signatureFetchedAt", account.signatureFetchedAt, dateValue);
    putOptional(object, "gmailDisplayName", account.gmailDisplayName, textValue);
    putOptional(object, "localSendingName", account.localSendingName, textValue);
    // Written even when false: left out, it would be read back as true, the default in decode.
    object["includeInUnifiedInbox"] = account.includeInUnifiedInbox;
    putOptional(object, "composeFontFamily", account.composeFontFamily, textValue);
    // A size that is not finite becomes null when the JSON is dumped to text, and is then read
    // back as no size.
    putOptional(object, "composeFontSize", account.composeFontSize, numberValue);
    object["googleContactsEnabled"] = account.googleContactsEnabled;
    putOptional(object, "googleContactsFetchedAt", account.googleContactsFetchedAt, dateValue);
    object["signatureOnReplies"] = account.signatureOnReplies;
    return object;
}

// With exceptions off, malformed text parses to a discarded value, which is no array and so ends
// in the same check as valid JSON of another kind. "[]" gives an empty list, which callers can
// tell apart from a failure.
std::optional<std::vector<MailAccount>> decodeMailAccountList(std::string_view jsonText) {
    json array = json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    if (!array.is_array()) {
        return std::nullopt;
    }
    std::vector<MailAccount> accounts;
    accounts.reserve(array.size());
    for (const auto& object : array) {
        auto account = mailAccountFromJSON(object);
        if (!account) {
            return std::nullopt;
        }
        accounts.push_back(std::move(*account));
    }
    return accounts;
}

// Keeps the accounts in their given order and writes compact text, without indentation or line
// breaks.
std::string encodeMailAccountList(const std::vector<MailAccount>& accounts) {
    json array = json::array();
    for (const auto& account : accounts) {
        array.push_back(toJSON(account));
    }
    // Replace bytes that are not UTF-8 rather than throw from a save.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace nalvo::model
